// The realtime socket's address, from the build settings and the page's own location.
export interface SocketUrlSettings {
  API_URL: string
  WS_URL: string
  WS_PORT: string
}

export interface PageLocation {
  protocol: string
  host: string
  hostname: string
}

export function buildSocketUrl(ticket: string, settings: SocketUrlSettings, page: PageLocation): string {
  const query = `?ticket=${encodeURIComponent(ticket)}`
  const wsUrl = settings.WS_URL.trim()
  const port = settings.WS_PORT.trim()
  const apiUrl = settings.API_URL.trim()
  const pageScheme = page.protocol === 'https:' ? 'wss:' : 'ws:'

  if (/^wss?:\/\//i.test(wsUrl)) {
    let base = wsUrl.replace(/\/+$/, '')
    if (port) {
      const u = new URL(base)
      if (!u.port) {
        const hostEnd = base.indexOf('/', base.indexOf('//') + 2)
        const at = hostEnd === -1 ? base.length : hostEnd
        base = `${base.slice(0, at)}:${port}${base.slice(at)}`
      }
    }
    return base + query
  }
  if (/^http/i.test(apiUrl)) {
    const u = new URL(apiUrl)
    const scheme = u.protocol === 'https:' ? 'wss:' : 'ws:'
    return `${scheme}//${u.host}/ws${query}`
  }
  if (wsUrl === '/') {
    return `${pageScheme}//${page.hostname}:${port || '4100'}${query}`
  }
  // A relative path behind a gateway; with none set, the service's root socket path.
  const path = wsUrl ? (wsUrl.startsWith('/') ? wsUrl : `/${wsUrl}`) : '/ws'
  return `${pageScheme}//${page.host}${path}${query}`
}
