// The wait before a code may be sent again; stops with the component that started it.
import { computed, getCurrentInstance, onBeforeUnmount, ref } from 'vue'

export const RESEND_SECONDS = 60

export function useCountdown(seconds = RESEND_SECONDS) {
  const remaining = ref(0)
  let timer: ReturnType<typeof setInterval> | null = null

  function stop(): void {
    if (timer) clearInterval(timer)
    timer = null
    remaining.value = 0
  }

  function start(): void {
    if (timer) clearInterval(timer)
    remaining.value = seconds
    timer = setInterval(() => {
      remaining.value -= 1
      if (remaining.value <= 0) stop()
    }, 1000)
  }

  if (getCurrentInstance()) onBeforeUnmount(stop)
  return { remaining, running: computed(() => remaining.value > 0), start, stop }
}
