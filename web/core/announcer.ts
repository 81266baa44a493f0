// Screen-reader live region shared by the page.
export const LIVE_REGION_ID = 'accessibility-announcements'
let clearTimer: ReturnType<typeof setTimeout> | null = null

/** The live region: reused when present, else created and appended to the body. */
export function liveRegion(): HTMLElement {
  let el = document.getElementById(LIVE_REGION_ID)
  if (!el) {
    el = document.createElement('div')
    el.id = LIVE_REGION_ID
    el.setAttribute('aria-live', 'polite')
    el.setAttribute('aria-atomic', 'true')
    el.style.cssText = 'position:absolute;left:-10000px;top:auto;width:1px;height:1px;overflow:hidden;'
    document.body.appendChild(el)
  }
  return el
}

export function removeLiveRegion(): void {
  if (clearTimer) clearTimeout(clearTimer)
  clearTimer = null
  document.getElementById(LIVE_REGION_ID)?.remove()
}

export function announce(text: string, politeness: 'polite' | 'assertive' = 'polite'): void {
  const el = liveRegion()
  el.setAttribute('aria-live', politeness)
  el.textContent = text
  if (clearTimer) clearTimeout(clearTimer)
  clearTimer = setTimeout(() => {
    el.textContent = ''
    // An urgent announcement is over: what comes next is polite again unless it asks otherwise.
    el.setAttribute('aria-live', 'polite')
  }, 1000)
}
