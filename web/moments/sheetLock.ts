// While a publishing sheet is open the document stays still under it: the root carries
// `publish-dialog-open`, the body is fixed at the scroll offset, and the visual viewport's size
// is written to custom properties so the sheet can sit above an on-screen keyboard.
export interface SheetLock {
  measure(): void
  /** Measures again a few times after a field gains focus (the keyboard slides in). */
  afterFocus(): void
  release(): void
}

const REMEASURE_MS = [80, 180, 320, 480]

export function lockDocumentForSheet(onMeasure: () => void = () => {}): SheetLock {
  const root = document.documentElement
  const body = document.body
  const scrollY = window.scrollY || root.scrollTop || 0
  const saved = body.getAttribute('style')
  root.classList.add('publish-dialog-open')
  Object.assign(body.style, { position: 'fixed', top: `-${scrollY}px`, left: '0', right: '0', width: '100%', overflow: 'hidden' })
  const timers: ReturnType<typeof setTimeout>[] = []
  const vv = window.visualViewport

  function measure(): void {
    const height = vv?.height ?? window.innerHeight
    const top = vv?.offsetTop ?? 0
    const keyboard = Math.max(0, window.innerHeight - height - top)
    root.style.setProperty('--keyboard-height', `${keyboard}px`)
    root.style.setProperty('--visual-viewport-height', `${height}px`)
    root.style.setProperty('--visual-viewport-offset-top', `${top}px`)
    onMeasure()
  }
  vv?.addEventListener('resize', measure)
  vv?.addEventListener('scroll', measure)
  measure()

  return {
    measure,
    afterFocus() {
      for (const ms of REMEASURE_MS) timers.push(setTimeout(measure, ms))
    },
    release() {
      timers.forEach(clearTimeout)
      vv?.removeEventListener('resize', measure)
      vv?.removeEventListener('scroll', measure)
      root.classList.remove('publish-dialog-open')
      for (const p of ['--keyboard-height', '--visual-viewport-height', '--visual-viewport-offset-top']) root.style.removeProperty(p)
      if (saved === null) body.removeAttribute('style')
      else body.setAttribute('style', saved)
      window.scrollTo(0, scrollY)
    },
  }
}
