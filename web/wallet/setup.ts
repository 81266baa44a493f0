// The wallet's part in session life: the account's balance, lists and rented numbers are
// forgotten with it. The stores' code loads with the wallet pages: one not loaded holds nothing.
import { onPhase } from '@/core/lifecycle'
import { loadedPart } from '@/core/loadedParts'
import type { useSmsReceiveStore } from './smsReceiveStore'
import type { useWalletStore } from './walletStore'

onPhase('accountChanged', () => loadedPart<typeof useWalletStore>('walletStore')?.().reset(), { order: 90, name: 'wallet' })
onPhase('accountChanged', () => loadedPart<typeof useSmsReceiveStore>('smsReceiveStore')?.().reset(), { order: 91, name: 'smsReceive' })
