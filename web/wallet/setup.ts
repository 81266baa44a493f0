// The wallet's part in session life: the account's balance and lists are forgotten with it.
import { onPhase } from '@/core/lifecycle'
import { useWalletStore } from './walletStore'

onPhase('accountChanged', () => useWalletStore().reset(), { order: 90, name: 'wallet' })
