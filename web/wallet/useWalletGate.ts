// The entry of a wallet page: the configuration is read first, and a switched-off wallet (or
// recharge) shows one message and goes back.
import { useRouter } from 'vue-router'
import { toast } from '@/core/toast'
import { useWalletStore } from './walletStore'

export function useWalletGate() {
  const router = useRouter()
  const wallet = useWalletStore()

  function leave(): void {
    if (window.history.length > 1) router.back()
    else void router.replace('/me')
  }

  /** True when the page may show; otherwise the message is shown and the page left. */
  async function enter(td: (key: string) => string, need: 'wallet' | 'recharge' = 'wallet'): Promise<boolean> {
    await wallet.fetchDisplayConfig()
    if (!wallet.walletEnabled) {
      toast.error(td('wallet.walletDisabled'))
      leave()
      return false
    }
    if (need === 'recharge' && !wallet.pointsRechargeEnabled) {
      toast.info(td('wallet.rechargeDisabled'))
      leave()
      return false
    }
    return true
  }

  /** The recharge entry of balance cards: a message while recharge is off, else the page. */
  function openRecharge(td: (key: string) => string, before?: () => void): void {
    if (!wallet.pointsRechargeEnabled) {
      toast.info(td('wallet.rechargeDisabled'))
      return
    }
    before?.()
    void router.push('/wallet/recharge')
  }

  return { wallet, enter, openRecharge, leave }
}
