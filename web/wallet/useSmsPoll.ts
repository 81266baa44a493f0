// The message page's read: at once, then 5 s after each read ends, so reads never overlap; the
// poll is silent (a failed read toasts nothing and polling goes on) and stops with the page.
export const SMS_POLL_MS = 5_000

export function startPoll(read: () => Promise<unknown>, every = SMS_POLL_MS): () => void {
  let stopped = false
  let timer: ReturnType<typeof setTimeout> | undefined
  const tick = async (): Promise<void> => {
    try {
      await read()
    } catch {
      // polling goes on
    }
    if (!stopped) timer = setTimeout(() => void tick(), every)
  }
  void tick()
  return () => {
    stopped = true
    clearTimeout(timer)
  }
}
