// The request layer's few contacts with the page: toasts, catalogue texts, the locale, the brand
// record and the router. Kept in one place so the layer itself has no view dependencies; the
// router is loaded lazily because it imports the user store.
import { nextTick } from 'vue'
import { brandConfig } from '@/app/brand'
import { getLocale, i18n } from '@/app/i18n'
import { toast } from '@/app/toast'

type RouteLike = { name?: unknown; path?: string }

export function currentLocale(): string {
  try {
    return getLocale()
  } catch {
    return ''
  }
}

/** The catalogue text of a key, or the given text when the catalogues lack it. */
export function translate(key: string, fallback: string, params?: Record<string, unknown>): string {
  try {
    const g = i18n.global
    if (!g.te(key) && !g.te(key, 'zh-CN')) return fallback
    const text = params ? g.t(key, params) : g.t(key)
    return text && text !== key ? text : fallback
  } catch {
    return fallback
  }
}

export function toastError(text: string): void {
  toast.error(text)
}

export function toastSuccess(text: string): void {
  toast.success(text)
}

export async function currentRoute(): Promise<RouteLike | null> {
  try {
    const { router } = await import('@/app/router')
    const r = router.currentRoute.value
    return { name: r.name, path: r.path }
  } catch {
    return null
  }
}

export async function replaceRoute(to: string | { name: string }): Promise<void> {
  const { router } = await import('@/app/router')
  await router.replace(to)
}

export function waitForViewUpdate(): Promise<void> {
  return nextTick()
}

/** The brand record's service API base, used when the build sets no API_URL. */
export function brandApiV1Base(): string {
  return brandConfig.website.apiV1Base || ''
}

export function brandApiOrigin(): string {
  return brandConfig.website.apiUrl || ''
}
