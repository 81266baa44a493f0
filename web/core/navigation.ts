// The router as plumbing sees it: the current route and a replace. The router registers itself
// when it is created, so nothing below the frame imports the frame.
export interface RouteLike {
  name?: unknown
  path?: string
  params?: Record<string, unknown>
}

export interface Navigator {
  current(): RouteLike | null
  replace(to: string | { name: string; query?: Record<string, string> }): Promise<unknown>
}

let navigator: Navigator | null = null

export function registerNavigator(n: Navigator | null): void {
  navigator = n
}

export async function currentRoute(): Promise<RouteLike | null> {
  try {
    return navigator?.current() ?? null
  } catch {
    return null
  }
}

export async function replaceRoute(to: string | { name: string; query?: Record<string, string> }): Promise<void> {
  if (!navigator) return
  await navigator.replace(to)
}

/**
 * A return path taken from a query: only an in-app path that begins with exactly one "/"
 * (not "//" or "/\\", which browsers treat as another host); anything else is the fallback.
 */
export function safeRedirectPath(value: unknown, fallback = '/messages'): string {
  const v = Array.isArray(value) ? value[0] : value
  if (typeof v !== 'string' || !v.startsWith('/')) return fallback
  if (v.startsWith('//') || v.startsWith('/\\')) return fallback
  // Control characters (tabs, new lines) are dropped by URL parsers and could rebuild "//".
  if (/[\u0000-\u001f\u007f]/.test(v)) return fallback
  return v
}
