// The six-digit operation code both owner flows ask for: sent to a channel, a 60-second resend
// countdown (stopped with the page), and verified into the one-time `operationToken`.
import { computed, onBeforeUnmount, ref } from 'vue'
import { authAPI } from '@/account'
import { codeProblem } from './flowRules'

export function useOperationCode(action: 'enterprise_transfer' | 'enterprise_cancel') {
  const code = ref('')
  const token = ref('')
  const maskedTarget = ref('')
  const sending = ref(false)
  const verifying = ref(false)
  const countdown = ref(0)
  const error = ref('')
  let timer: ReturnType<typeof setInterval> | undefined

  const canResend = computed(() => countdown.value === 0 && !sending.value)

  function stop(): void {
    if (timer) clearInterval(timer)
    timer = undefined
  }

  function startCountdown(): void {
    stop()
    countdown.value = 60
    timer = setInterval(() => {
      countdown.value = Math.max(0, countdown.value - 1)
      if (!countdown.value) stop()
    }, 1000)
  }

  /** Sends the code; answers the service's text (success) or throws it (failure, with `fallback`). */
  async function send(channel: 'email' | 'phone', fallback: string): Promise<string> {
    sending.value = true
    error.value = ''
    try {
      const r = await authAPI.sendOperationCode(action, channel)
      if (!r.success) throw new Error(r.message || fallback)
      maskedTarget.value = String(r.data?.maskedTarget ?? '')
      startCountdown()
      return r.message
    } catch (e) {
      error.value = (e instanceof Error && e.message) || fallback
      throw new Error(error.value)
    } finally {
      sending.value = false
    }
  }

  /** Verifies the typed code; true when a token came back, else `error` says why. */
  async function verify(): Promise<boolean> {
    if (codeProblem(code.value)) {
      error.value = 'codePlaceholder'
      return false
    }
    verifying.value = true
    error.value = ''
    try {
      const r = await authAPI.verifyOperationCode(action, code.value.trim())
      const got = String((r.data as { operationToken?: string } | undefined)?.operationToken ?? '')
      if (!r.success || !got) {
        error.value = r.message || '验证失败'
        return false
      }
      token.value = got
      return true
    } finally {
      verifying.value = false
    }
  }

  onBeforeUnmount(stop)

  return { code, token, maskedTarget, sending, verifying, countdown, canResend, error, send, verify, stop }
}
