// The wallet: points, how they are written, the wallet's configuration and its store.
export { formatPoints, type FormatPointsOptions, type PointsDisplay } from './formatPoints'
export { normalizeWalletConfig, type WalletConfig } from './walletConfig'
export { useWalletStore } from './walletStore'
export { walletAPI } from './api'
export { redPacketAPI } from './redPacketAPI'
export { default as ChatRedPackets } from './components/ChatRedPackets.vue'
export { default as RedPacketSendModal } from './components/RedPacketSendModal.vue'
export { default as RedPacketDetail } from './components/RedPacketDetail.vue'
