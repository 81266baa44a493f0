// Copying text: the clipboard interface where the page is a secure context, else (or when that
// refuses) the copy command on a hidden text area.

function isAppleTouch(): boolean {
  return /iPad|iPhone|iPod/.test(navigator.userAgent)
}

function copyWithTextArea(text: string): boolean {
  const area = document.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.style.cssText = 'position:fixed;top:0;left:0;width:2em;height:2em;padding:0;border:none;outline:none;box-shadow:none;background:transparent;opacity:0.01;z-index:99999'
  document.body.appendChild(area)
  try {
    if (isAppleTouch()) {
      // iOS selects a read-only area only through a range.
      const range = document.createRange()
      range.selectNodeContents(area)
      const selection = window.getSelection()
      selection?.removeAllRanges()
      selection?.addRange(range)
      area.setSelectionRange(0, text.length)
    } else {
      area.select()
    }
    return typeof document.execCommand === 'function' && document.execCommand('copy') === true
  } catch {
    return false
  } finally {
    area.remove()
  }
}

/** True when the text was copied; an empty text is refused. */
export async function copyToClipboard(text: string): Promise<boolean> {
  if (typeof text !== 'string' || text === '') return false
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined
  if (window.isSecureContext && clipboard && typeof clipboard.writeText === 'function') {
    try {
      await clipboard.writeText(text)
      return true
    } catch {
      // Refused (no permission, no focus): the copy command may still work.
    }
  }
  return copyWithTextArea(text)
}
