// Where the service lives: the build's API_URL, else the brand record's base, else "/api/v1".
import { brandConfig } from './brand'

const DEFAULT_SERVICE_ORIGIN = 'http://127.0.0.1:4100'

export function getApiBaseUrl(): string {
  const configured = String(import.meta.env.API_URL ?? '').trim()
  if (configured) return configured.replace(/\/+$/, '')
  const brandBase = brandConfig.website.apiV1Base
  if (brandBase) return brandBase
  return '/api/v1'
}

export function getApiOrigin(): string {
  const base = getApiBaseUrl()
  if (/^http/i.test(base)) {
    try {
      return new URL(base).origin
    } catch {
      /* fall through */
    }
  }
  if (typeof window !== 'undefined' && window.location?.origin && window.location.origin !== 'null') {
    return window.location.origin
  }
  return brandConfig.website.apiUrl || DEFAULT_SERVICE_ORIGIN
}

export function resolveApiUrl(path: string): string {
  if (!path || /^https?:\/\//i.test(path)) return path
  const p = path.startsWith('/') ? path : `/${path}`
  if (p.startsWith('/api/')) return getApiOrigin() + p
  return getApiBaseUrl().replace(/\/+$/, '') + p
}
