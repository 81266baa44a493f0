// Page scroll lock shared by every open sheet; the page scrolls again when the last one closes.
let locks = 0
let saved = ''

export function lockPageScroll(): () => void {
  if (locks === 0) {
    saved = document.body.style.overflow
    document.body.style.overflow = 'hidden'
  }
  locks++
  let released = false
  return () => {
    if (released) return
    released = true
    locks = Math.max(0, locks - 1)
    if (locks === 0) document.body.style.overflow = saved
  }
}
