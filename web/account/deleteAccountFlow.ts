// The steps of account deletion. A password check comes first; when the service asks for it,
// a code sent by e-mail or phone is exchanged for an operation token that authorises the
// deletion. Two steps without verification, four with it.
import { computed, reactive, ref } from 'vue'
import { translate } from '@/core/i18n'
import { authAPI } from './api'
import { useCountdown } from './useCountdown'

export type DeleteStep = 'password' | 'channel' | 'code' | 'confirm'
export const DELETE_ACTION = 'delete-account'
export const MIN_DELETE_CODE = 4

export function deleteSteps(requiresVerification: boolean): DeleteStep[] {
  return requiresVerification ? ['password', 'channel', 'code', 'confirm'] : ['password', 'confirm']
}

export function deleteActionLabel(step: DeleteStep): string {
  if (step === 'confirm') return 'deleteAccount.confirmDelete'
  if (step === 'channel') return 'deleteAccount.sendCode'
  return 'deleteAccount.nextStep'
}

type Api = Pick<typeof authAPI, 'deleteAccountCheck' | 'sendOperationCode' | 'verifyOperationCode' | 'deleteAccount'>

export interface DeleteFlowHooks {
  /** The service deleted the account. */
  deleted(message: string): void | Promise<void>
  /** A code was sent (the page focuses the code field). */
  codeSent?(message: string): void
  /** Any refusal (the page plays the error pattern). */
  failed?(): void
}

export function useDeleteAccountFlow(hooks: DeleteFlowHooks, api: Api = authAPI, tr: (key: string) => string = (k) => translate(k, k)) {
  const steps = ref<DeleteStep[]>(deleteSteps(false))
  const index = ref(0)
  const form = reactive({ password: '', channel: '', code: '' })
  const errors = reactive({ password: '', channel: '', code: '', general: '' })
  const channels = ref<string[]>([])
  const maskedTarget = ref('')
  const requiresVerification = ref(false)
  const busy = ref(false)
  const sending = ref(false)
  const countdown = useCountdown()
  let operationToken = ''

  const step = computed<DeleteStep>(() => steps.value[index.value])
  const actionLabel = computed(() => deleteActionLabel(step.value))
  const actionEnabled = computed(() => {
    if (busy.value) return false
    if (step.value === 'code') return form.code.trim().length >= MIN_DELETE_CODE
    return true
  })

  function clearErrors() {
    errors.password = ''
    errors.channel = ''
    errors.code = ''
    errors.general = ''
  }

  function refuse(field: keyof typeof errors, text: string): false {
    errors[field] = text
    hooks.failed?.()
    return false
  }

  async function checkPassword(): Promise<boolean> {
    if (!form.password) return refuse('password', tr('deleteAccount.errPasswordRequired'))
    const r = await api.deleteAccountCheck(form.password)
    if (!r.success) {
      // Without a status no reply came back: the check itself failed, not the password.
      if (r.status === undefined && !r.errorCode) return refuse('password', tr('deleteAccount.errCheckFailed'))
      return refuse('password', r.message || tr('deleteAccount.errPasswordWrong'))
    }
    requiresVerification.value = r.data?.requiresVerification === true
    channels.value = Array.isArray(r.data?.availableChannels) ? r.data.availableChannels.map(String) : []
    form.channel = channels.value[0] ?? ''
    operationToken = ''
    steps.value = deleteSteps(requiresVerification.value)
    return true
  }

  async function sendCode(): Promise<boolean> {
    if (!form.channel) return refuse('channel', tr('deleteAccount.errSelectChannel'))
    sending.value = true
    try {
      const r = await api.sendOperationCode(DELETE_ACTION, form.channel)
      if (!r.success) return refuse('general', r.message || tr('deleteAccount.errSendFailed'))
      maskedTarget.value = r.data?.maskedTarget || maskedTarget.value
      countdown.start()
      hooks.codeSent?.(r.message || tr('deleteAccount.codeSent'))
      return true
    } finally {
      sending.value = false
    }
  }

  async function verifyCode(): Promise<boolean> {
    const code = form.code.trim()
    if (!code) return refuse('code', tr('deleteAccount.errCodeRequired'))
    const r = await api.verifyOperationCode(DELETE_ACTION, code)
    const token = r.data?.operationToken
    if (!r.success || !token) return refuse('code', (!r.success && r.message) || tr('deleteAccount.errCodeInvalid'))
    operationToken = token
    return true
  }

  async function confirmDelete(): Promise<boolean> {
    const r = await api.deleteAccount(form.password, requiresVerification.value ? operationToken : undefined)
    if (!r.success) return refuse('general', r.message || tr('deleteAccount.errDeleteFailed'))
    await hooks.deleted(r.message)
    return true
  }

  /** The header button (and Enter). */
  async function next(): Promise<void> {
    if (!actionEnabled.value) return
    clearErrors()
    busy.value = true
    try {
      const current = step.value
      const done =
        current === 'password'
          ? await checkPassword()
          : current === 'channel'
            ? await sendCode()
            : current === 'code'
              ? await verifyCode()
              : await confirmDelete()
      if (done && current !== 'confirm') index.value += 1
    } finally {
      busy.value = false
    }
  }

  /** The resend link of the code step. */
  async function resend(): Promise<void> {
    if (countdown.running.value || sending.value) return
    clearErrors()
    await sendCode()
  }

  /** One step back; false on the first step (the page leaves). */
  function back(): boolean {
    clearErrors()
    if (index.value === 0) return false
    index.value -= 1
    return true
  }

  return { steps, index, step, form, errors, channels, maskedTarget, requiresVerification, busy, sending, countdown, actionLabel, actionEnabled, next, resend, back }
}
