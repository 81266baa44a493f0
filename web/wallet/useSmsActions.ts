// Renewing a rented number, shared by the list and the detail: a whole-number price within the
// available balance (else the form message), then the service's answer.
import { toast } from '@/core/toast'
import { useSmsReceiveStore } from './smsReceiveStore'
import { useWalletStore } from './walletStore'

type Rec = Record<string, unknown>

export function useSmsActions(td: (key: string) => string) {
  const sms = useSmsReceiveStore()
  const wallet = useWalletStore()
  let renewing = false

  async function renew(n: Rec): Promise<boolean> {
    if (renewing) return false
    const price = Number(sms.countries.find((c) => c.code === n.countryCode)?.price ?? 0)
    if (!Number.isInteger(price) || price < 0 || price > wallet.availableBalance) {
      toast.error(td('wallet.cryptoFormInvalid'))
      return false
    }
    renewing = true
    try {
      const result = await sms.renewNumber(String(n._id ?? n.id ?? ''))
      if (!result.success) {
        if (!result.message) toast.error(td('sms.renewFailed'))
        return false
      }
      toast.success(td('sms.renewSuccess'))
      return true
    } finally {
      renewing = false
    }
  }

  return { renew }
}
