// Derives the web build's API_URL and WS_URL from the one service-host setting.
export const DEFAULT_SERVICE_URL = 'http://127.0.0.1:4100'

export function serviceSettings(raw) {
  const base = new URL(raw && raw.trim() ? raw.trim() : DEFAULT_SERVICE_URL)
  if (base.protocol !== 'http:' && base.protocol !== 'https:') {
    throw new Error(`VELNOR_SERVICE_URL must be http(s): ${raw}`)
  }
  const origin = base.origin
  const wsScheme = base.protocol === 'https:' ? 'wss:' : 'ws:'
  return { origin, apiUrl: `${origin}/api/v1`, wsUrl: `${wsScheme}//${base.host}/ws` }
}
