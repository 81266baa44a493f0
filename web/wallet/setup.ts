// The wallet's part in session life: the account's balance, lists and rented numbers are
// forgotten with it.
import { onPhase } from '@/core/lifecycle'
import { useSmsReceiveStore } from './smsReceiveStore'
import { useWalletStore } from './walletStore'

onPhase('accountChanged', () => useWalletStore().reset(), { order: 90, name: 'wallet' })
onPhase('accountChanged', () => useSmsReceiveStore().reset(), { order: 91, name: 'smsReceive' })
