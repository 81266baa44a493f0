// Whether the signed-in user's e-mail and phone count as verified. The security hub and the
// deletion page accept only a fully verified phone; the phone pages follow the service's
// `allowSamePhoneBind` setting, under which a phone bound but not yet confirmed (status 1) counts.
import { computed, ref, type Ref } from 'vue'
import { getPublicConfigs } from '@/core/publicConfig'
import type { User } from '@/models/user'

export type PhoneStatus = 0 | 1 | 2

export function isEmailVerified(user: User | null | undefined): boolean {
  return user?.verification?.email?.verified === true
}

/** `verification.phone.status`, else 2 when `verified` is set, else 0. */
export function phoneStatus(user: User | null | undefined): PhoneStatus {
  const phone = user?.verification?.phone
  const s = Number(phone?.status)
  if (s === 0 || s === 1 || s === 2) return s
  return phone?.verified === true ? 2 : 0
}

/** The strict reading: `verified` set, or status 2. */
export function isPhoneFullyVerified(user: User | null | undefined): boolean {
  return user?.verification?.phone?.verified === true || phoneStatus(user) === 2
}

/** The phone pages' reading for a given `allowSamePhoneBind` value. */
export function phoneCountsAsVerified(status: PhoneStatus, allowSamePhoneBind: unknown): boolean {
  const off = allowSamePhoneBind === false || allowSamePhoneBind === 'false'
  return off ? status === 2 : status >= 1
}

export function usePhoneVerified(user: Ref<User | null | undefined>) {
  // Until the service answers, the default (true) applies.
  const allowSamePhoneBind = ref<unknown>(true)

  async function load(): Promise<void> {
    try {
      const config = await getPublicConfigs(['allowSamePhoneBind'], { silent: true })
      allowSamePhoneBind.value = 'allowSamePhoneBind' in config ? config.allowSamePhoneBind : true
    } catch {
      allowSamePhoneBind.value = true
    }
  }

  const phoneVerified = computed(() => phoneCountsAsVerified(phoneStatus(user.value), allowSamePhoneBind.value))
  return { phoneVerified, allowSamePhoneBind, load }
}
