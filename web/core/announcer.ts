// Screen-reader live region shared by the page.
const REGION_ID = 'accessibility-announcements'
let clearTimer: ReturnType<typeof setTimeout> | null = null

function region(): HTMLElement {
  let el = document.getElementById(REGION_ID)
  if (!el) {
    el = document.createElement('div')
    el.id = REGION_ID
    el.setAttribute('aria-live', 'polite')
    el.setAttribute('aria-atomic', 'true')
    el.style.cssText = 'position:absolute;left:-10000px;top:auto;width:1px;height:1px;overflow:hidden;'
    document.body.appendChild(el)
  }
  return el
}

export function announce(text: string, politeness: 'polite' | 'assertive' = 'polite'): void {
  const el = region()
  el.setAttribute('aria-live', politeness)
  el.textContent = text
  if (clearTimer) clearTimeout(clearTimer)
  clearTimer = setTimeout(() => {
    el.textContent = ''
  }, 1000)
}
