// Narrow windows: the page follows the visual viewport so the on-screen keyboard never covers the
// input, and the document itself does not scroll.
const NARROW_PX = 768
const FOCUS_RETRIES_MS = [80, 180, 320, 480, 720]

export function useMobileKeyboard(getInput: () => HTMLElement | null) {
  let active = false
  const timers = new Set<ReturnType<typeof setTimeout>>()

  function measure(): void {
    const vv = window.visualViewport
    const root = document.documentElement
    const height = vv ? vv.height : window.innerHeight
    const top = vv ? vv.offsetTop : 0
    root.style.setProperty('--visual-viewport-height', `${height}px`)
    root.style.setProperty('--visual-viewport-offset-top', `${top}px`)
    root.style.setProperty('--keyboard-height', `${Math.max(0, window.innerHeight - height)}px`)
    window.scrollTo(0, 0)
  }

  function start(): void {
    if (window.innerWidth >= NARROW_PX || active) return
    active = true
    document.documentElement.classList.add('chat-keyboard-lock')
    window.visualViewport?.addEventListener('resize', measure)
    window.visualViewport?.addEventListener('scroll', measure)
    measure()
  }

  function onInputFocus(): void {
    if (!active) return
    const bring = () => {
      measure()
      getInput()?.scrollIntoView({ block: 'nearest' })
    }
    bring()
    for (const ms of FOCUS_RETRIES_MS) {
      const t = setTimeout(() => {
        timers.delete(t)
        bring()
      }, ms)
      timers.add(t)
    }
  }

  function stop(): void {
    for (const t of timers) clearTimeout(t)
    timers.clear()
    if (!active) return
    active = false
    const root = document.documentElement
    root.classList.remove('chat-keyboard-lock')
    root.style.removeProperty('--visual-viewport-offset-top')
    window.visualViewport?.removeEventListener('resize', measure)
    window.visualViewport?.removeEventListener('scroll', measure)
  }

  return { start, stop, onInputFocus }
}
