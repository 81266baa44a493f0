// Sticker packs: which packs exist (the public configuration key `sticker`), which the user has
// enabled, and reading a pack's images from the code host's repository-contents interface.
import { getApiOrigin } from '@/core/apiBase'
import { appFetch } from '@/platform/appFetch'
import type { StickerRecord } from './recentItems'

export const STICKER_ADDED_IDS_KEY = 'sticker-added-ids'
const IMAGE_NAME = /\.(gif|png|jpe?g|webp)$/i

export interface StickerPack {
  id: number
  url: string
  titleImageUrl: string
}

export interface StickerConfig {
  defaultEnabledIds: number[]
  packs: StickerPack[]
}

const positiveId = (v: unknown): number | null => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() ? Number(v.trim()) : NaN
  return Number.isInteger(n) && n > 0 ? n : null
}

export function parseStickerConfig(raw: unknown): StickerConfig {
  let value = raw
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value)
    } catch {
      value = null
    }
  }
  const obj = value && typeof value === 'object' ? (value as Record<string, unknown>) : {}
  const rawIds = obj.defaultEnabledIds
  const idList = Array.isArray(rawIds) ? rawIds : typeof rawIds === 'string' ? rawIds.split(',') : []
  const defaultEnabledIds = idList.map(positiveId).filter((n): n is number => n !== null)
  const packs: StickerPack[] = []
  for (const p of Array.isArray(obj.packs) ? obj.packs : []) {
    if (!p || typeof p !== 'object') continue
    const rec = p as Record<string, unknown>
    const id = positiveId(rec.id)
    const url = typeof rec.url === 'string' ? rec.url.trim() : ''
    if (id === null || !url) continue
    packs.push({ id, url, titleImageUrl: typeof rec.titleImageUrl === 'string' ? rec.titleImageUrl : '' })
  }
  return { defaultEnabledIds, packs }
}

export function readAddedPackIds(storage: Pick<Storage, 'getItem'>): number[] {
  try {
    const list = JSON.parse(storage.getItem(STICKER_ADDED_IDS_KEY) ?? '[]')
    return Array.isArray(list) ? list.map(positiveId).filter((n): n is number => n !== null) : []
  } catch {
    return []
  }
}

export function writeAddedPackIds(storage: Pick<Storage, 'setItem'>, ids: number[]): void {
  try {
    storage.setItem(STICKER_ADDED_IDS_KEY, JSON.stringify(ids))
  } catch {
    /* best effort */
  }
}

/** Default packs first, then the user's, each once, only packs that exist. */
export function enabledPackIds(config: StickerConfig, added: number[]): number[] {
  const known = new Set(config.packs.map((p) => p.id))
  const out: number[] = []
  for (const id of [...config.defaultEnabledIds, ...added]) if (known.has(id) && !out.includes(id)) out.push(id)
  return out
}

export interface PackLocation {
  owner: string
  repo: string
  branch: string
  path: string
}

/** host/owner/repo/tree/branch/path → its parts; anything else is no pack. */
export function parsePackUrl(url: string): PackLocation | null {
  let u: URL
  try {
    u = new URL(url)
  } catch {
    return null
  }
  const parts = u.pathname.split('/').filter(Boolean)
  if (parts.length < 4 || parts[2] !== 'tree') return null
  try {
    return {
      owner: decodeURIComponent(parts[0]!),
      repo: decodeURIComponent(parts[1]!),
      branch: decodeURIComponent(parts[3]!),
      path: parts.slice(4).map((s) => decodeURIComponent(s)).join('/'),
    }
  } catch {
    return null
  }
}

/** The contents interface's host: the build setting, else the service host (its stand-in). */
export function stickerApiHost(): string {
  const env = import.meta.env as unknown as Record<string, string | undefined>
  const configured = typeof env.STICKER_API_HOST === 'string' ? env.STICKER_API_HOST.trim() : ''
  return (configured || getApiOrigin()).replace(/\/+$/, '')
}

export function contentsUrl(host: string, loc: PackLocation): string {
  const path = loc.path
    .split('/')
    .filter(Boolean)
    .map((s) => encodeURIComponent(s))
    .join('/')
  return `${host}/repos/${encodeURIComponent(loc.owner)}/${encodeURIComponent(loc.repo)}/contents/${path}?ref=${encodeURIComponent(loc.branch)}`
}

/** The pack's stickers; rejects with a text when the listing cannot be read. */
export async function fetchPackStickers(
  pack: StickerPack,
  fetchImpl: (url: string) => Promise<Response> = (url) => appFetch(url),
  host = stickerApiHost(),
): Promise<StickerRecord[]> {
  const loc = parsePackUrl(pack.url)
  if (!loc) return []
  const res = await fetchImpl(contentsUrl(host, loc))
  const body: unknown = await res.json().catch(() => null)
  if (!res.ok) {
    const message = body && typeof body === 'object' ? (body as { message?: unknown }).message : undefined
    throw new Error(typeof message === 'string' && message ? message : `HTTP ${res.status}`)
  }
  if (!Array.isArray(body)) throw new Error('API 返回格式异常')
  return body
    .filter((e): e is { name: string; download_url?: string } => !!e && typeof e.name === 'string' && IMAGE_NAME.test(e.name))
    .map((e, i) => ({
      id: `${pack.id}-${i}`,
      name: e.name.replace(/\.[^.]+$/, ''),
      url: typeof e.download_url === 'string' ? e.download_url : '',
    }))
}
