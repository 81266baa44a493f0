// Links the calendar opens in a new tab: only http(s), never with an opener or a referrer.
export function safeHttpUrl(value: unknown): string | null {
  if (typeof value !== 'string' || !value.trim()) return null
  try {
    const u = new URL(value.trim())
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null
  } catch {
    return null
  }
}

export function openInNewTab(href: string): void {
  window.open(href, '_blank', 'noopener,noreferrer')
}
