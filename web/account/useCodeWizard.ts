// The steps shared by the pages that prove an address with a code: a step index, the code field,
// one error line, the busy and sending flags and the resend countdown.
import { computed, ref } from 'vue'
import { useCountdown } from './useCountdown'

export const CODE_LENGTH = 6

export function useCodeWizard(stepCount: () => number, leave: () => void) {
  const index = ref(0)
  const code = ref('')
  const fieldError = ref('')
  const busy = ref(false)
  const sending = ref(false)
  const countdown = useCountdown()
  const onCodeStep = computed(() => index.value === stepCount() - 1)

  /** Runs one press of the main action; a second press while one runs is ignored. */
  async function act(step: () => Promise<void>): Promise<void> {
    if (busy.value) return
    fieldError.value = ''
    busy.value = true
    try {
      await step()
    } finally {
      busy.value = false
    }
  }

  async function sendWith(send: () => Promise<boolean>): Promise<boolean> {
    sending.value = true
    try {
      return await send()
    } finally {
      sending.value = false
    }
  }

  async function resend(send: () => Promise<boolean>): Promise<void> {
    if (countdown.running.value || sending.value) return
    fieldError.value = ''
    await send()
  }

  function reset(): void {
    index.value = 0
    code.value = ''
    fieldError.value = ''
    countdown.stop()
  }

  function back(): void {
    fieldError.value = ''
    if (index.value > 0) index.value -= 1
    else leave()
  }

  function onCodeInput(value: string | number): void {
    code.value = String(value ?? '').replace(/\D/g, '').slice(0, CODE_LENGTH)
    fieldError.value = ''
  }

  /** Enter anywhere on the page but on a button or link runs the main action. */
  function enterRuns(action: () => unknown) {
    return (e: KeyboardEvent) => {
      if (e.key !== 'Enter' || e.isComposing) return
      if ((e.target as HTMLElement | null)?.closest?.('button, a')) return
      e.preventDefault()
      void action()
    }
  }

  return { index, code, fieldError, busy, sending, countdown, onCodeStep, act, sendWith, resend, reset, back, onCodeInput, enterRuns }
}
