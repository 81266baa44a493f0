// The request layer's few contacts with the page: toasts, catalogue texts, the locale and the
// router. Kept in one place so the layer itself has no view dependencies.
import { nextTick } from 'vue'

type RouteLike = { name?: unknown; path?: string }

export function currentLocale(): string {
  try {
    const v = localStorage.getItem('velnor_locale') || 'zh-CN'
    return v.toLowerCase().startsWith('en') ? 'en-US' : 'zh-CN'
  } catch {
    return 'zh-CN'
  }
}

export function translate(_key: string, fallback: string): string {
  return fallback
}

export function toastError(text: string): void {
  console.warn('[toast]', text)
}

export function currentRoute(): RouteLike | null {
  if (typeof window === 'undefined') return null
  return { path: window.location.pathname }
}

export async function replaceRoute(to: string | { name: string }): Promise<void> {
  if (typeof window === 'undefined') return
  const path = typeof to === 'string' ? to : to.name === 'Login' ? '/login' : '/'
  window.history.replaceState(null, '', path)
}

export function waitForViewUpdate(): Promise<void> {
  return nextTick()
}

/** The brand record's service API base, used when the build sets no API_URL. */
export function brandApiV1Base(): string {
  return ''
}

export function brandApiOrigin(): string {
  return ''
}
