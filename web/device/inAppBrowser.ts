// Rules of the in-app browser page: which addresses it shows, where closing it returns to, and
// where its menu opens.

/** An absolute http(s) URL, or null for anything else (javascript:, file:, relative paths...). */
export function acceptBrowserUrl(raw: unknown): URL | null {
  if (typeof raw !== 'string' || !raw.trim()) return null
  try {
    const url = new URL(raw.trim())
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null
  } catch {
    return null
  }
}

/** An in-app path with exactly one leading "/" (not "//host" or "/\host"), else the message list. */
export function safeReturnTo(raw: unknown, fallback = '/messages'): string {
  if (typeof raw !== 'string') return fallback
  return /^\/(?![/\\])/.test(raw) && !/[\u0000-\u001f]/.test(raw) ? raw : fallback
}

export const MENU_WIDTH = 160
export const MENU_MARGIN = 12
export const MENU_FALLBACK_TOP = 64

/** The menu panel's position under its button, kept inside the window. */
export function menuPosition(button: { bottom: number; right: number } | null, windowWidth: number): { top: number; left: number } {
  if (!button) return { top: MENU_FALLBACK_TOP, left: Math.max(MENU_MARGIN, windowWidth - MENU_WIDTH - MENU_MARGIN) }
  const left = Math.min(Math.max(MENU_MARGIN, button.right - MENU_WIDTH), windowWidth - MENU_WIDTH - MENU_MARGIN)
  return { top: button.bottom + 4, left: Math.max(MENU_MARGIN, left) }
}

export const FRAME_SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-popups allow-popups-to-escape-sandbox'

/**
 * The frame's sandbox for a URL. A page of the app's own origin loses its origin in the frame:
 * with scripts and its origin it could lift the sandbox and reach into the app.
 */
export function frameSandbox(url: URL, pageOrigin: string): string {
  return url.origin === pageOrigin ? FRAME_SANDBOX.replace(' allow-same-origin', '') : FRAME_SANDBOX
}
export const FRAME_ALLOW = 'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; fullscreen'
