// A route carried in a notice's payload is followed only when it is a path inside the app:
// exactly one leading "/" (no "//host", no "/\host", no scheme); otherwise the notice's own.
export function isInAppPath(route: unknown): route is string {
  if (typeof route !== 'string' || route.length < 1) return false
  if (route[0] !== '/') return false
  const second = route[1]
  if (second === '/' || second === '\\') return false
  // Control characters (a tab or newline inside "/\t/host") are dropped by URL parsers.
  return !/[\u0000-\u001f\u007f]/.test(route)
}

export function noticeRoute(route: unknown, fallback: string): string {
  return isInAppPath(route) ? route : fallback
}
