// Addresses of stored files: made absolute, told apart when they need the bearer token, and
// loaded into object URLs when they do. The token goes only to the API origin's file bytes.
import { getApiOrigin, resolveApiUrl } from '@/core/apiBase'
import { heldAccessToken } from '@/core/session'
import { appFetch } from '@/platform/appFetch'

export function resolveFileUrl(value: unknown): string {
  const url = String(value ?? '').trim()
  if (!url) return ''
  if (/^(https?:|blob:|data:image)/i.test(url)) return url
  return resolveApiUrl(url)
}

/** The preview address of a listed file. */
export function previewUrlOf(file: { previewUrl?: unknown; url?: unknown }): string {
  return resolveFileUrl(file.previewUrl || file.url)
}

const FILE_PATH = /\/files\/[^/?#]+/
const API_FILE_PATH = /\/api\/v1\/files\/[^/?#]+/

/** A URL of file bytes on the API origin, which answer only with the bearer token. */
export function isProtectedFileUrl(value: unknown): boolean {
  const url = String(value ?? '').trim()
  if (!url) return false
  let parsed: URL
  try {
    parsed = new URL(resolveFileUrl(url))
  } catch {
    return false
  }
  if (parsed.origin !== getApiOrigin()) return false
  return API_FILE_PATH.test(parsed.pathname) || FILE_PATH.test(parsed.pathname)
}

const objectUrls = new Map<string, string>()

/** A protected URL fetched with the token into a cached object URL; others resolved. */
export async function loadProtectedFileUrl(value: unknown): Promise<string> {
  const url = resolveFileUrl(value)
  if (!isProtectedFileUrl(url)) return url
  const cached = objectUrls.get(url)
  if (cached) return cached
  const token = heldAccessToken()
  const reply = await appFetch(url, { headers: token ? { Authorization: `Bearer ${token}` } : {} })
  if (!reply.ok) throw new Error(`文件加载失败 (${reply.status})`)
  const objectUrl = URL.createObjectURL(await reply.blob())
  objectUrls.set(url, objectUrl)
  return objectUrl
}

/** Test seam and sign-out: forget the cached object URLs. */
export function releaseProtectedFileUrls(): void {
  for (const u of objectUrls.values()) URL.revokeObjectURL(u)
  objectUrls.clear()
}

/**
 * The address of a file message: its URL (web addresses and paths only; any other scheme gives
 * none), else the protected bytes of its file id.
 */
export function fileMessageUrl(m: { metadata?: Record<string, unknown> | null }): string {
  const meta = m.metadata ?? {}
  const raw = typeof meta.fileUrl === 'string' ? meta.fileUrl.trim() : ''
  if (raw) return /^[a-z][a-z0-9+.-]*:/i.test(raw) && !/^(https?|blob):/i.test(raw) ? '' : resolveFileUrl(raw)
  if (meta.fileId) return resolveFileUrl(`/api/v1/files/${encodeURIComponent(String(meta.fileId))}`)
  return ''
}
