// The wallet: points, how they are written, the wallet's configuration and its store.
export { formatPoints, type FormatPointsOptions, type PointsDisplay } from './formatPoints'
export { normalizeWalletConfig, type WalletConfig } from './walletConfig'
export { useWalletStore } from './walletStore'
export { walletAPI } from './api'
