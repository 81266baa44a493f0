// TURN credentials from the service (cached until their time is up, one request in flight that
// concurrent callers share) and the ICE server list a call's peer connection starts with.
import { buildSettings } from '@/core/buildSettings'
import { silentRequest } from '@/core/request'

type Rec = Record<string, unknown>

export interface TurnCredentials {
  enabled: boolean
  urls: string[]
  username: string | null
  credential: string | null
  realm: string | null
  ttl: number
  source: string
}

interface CacheEntry {
  at: number
  expireAt: number
  payload: TurnCredentials
}

const MIN_CACHE_MS = 60_000
const DEFAULT_TTL_S = 3600

let cache: CacheEntry | null = null
let inFlight: Promise<TurnCredentials | null> | null = null

/** How the credentials are fetched; tests replace it. */
export let fetchTurnReply: () => Promise<unknown> = () => silentRequest({ url: '/turn/credentials', method: 'get' })

export function setTurnFetcher(fetcher: (() => Promise<unknown>) | null): void {
  fetchTurnReply = fetcher ?? (() => silentRequest({ url: '/turn/credentials', method: 'get' }))
}

const isObj = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null)

function parseTurnReply(reply: unknown): TurnCredentials | null {
  const data = isObj(reply) ? reply : null
  if (!data) return null
  const inner = isObj(data.data) ? (isObj((data.data as Rec).data) ? ((data.data as Rec).data as Rec) : (data.data as Rec)) : data
  const ttl = typeof inner.ttl === 'number' && Number.isFinite(inner.ttl) ? inner.ttl : DEFAULT_TTL_S
  return {
    enabled: inner.enabled === true,
    urls: Array.isArray(inner.urls) ? inner.urls.filter((u): u is string => typeof u === 'string') : [],
    username: textOrNull(inner.username),
    credential: textOrNull(inner.credential),
    realm: textOrNull(inner.realm),
    ttl,
    source: typeof inner.source === 'string' ? inner.source : '',
  }
}

/** The cache lifetime of a reply with this `ttl`: at least a minute; an hour when none. */
export function turnCacheMs(ttl: number | undefined): number {
  const ms = ttl && ttl > 0 ? ttl * 1000 : DEFAULT_TTL_S * 1000
  return Math.max(MIN_CACHE_MS, ms)
}

export function getTurnCredentials(force = false): Promise<TurnCredentials | null> {
  const now = Date.now()
  if (!force && cache && cache.expireAt > now) return Promise.resolve(cache.payload)
  if (inFlight) return inFlight
  inFlight = (async () => {
    try {
      const payload = parseTurnReply(await fetchTurnReply())
      if (!payload) return null
      const at = Date.now()
      cache = { at, expireAt: at + turnCacheMs(payload.ttl), payload }
      return payload
    } catch {
      return null
    } finally {
      inFlight = null
    }
  })()
  return inFlight
}

export function clearTurnCredentialsCache(): void {
  cache = null
}

/**
 * The public STUN hosts are a setting of the build (`STUN_SERVER_URLS`, comma separated); tests
 * and loopback builds leave it empty, so nothing reaches outside.
 */
export function stunServers(): RTCIceServer[] {
  const env = import.meta.env as unknown as Record<string, string | undefined>
  const raw = typeof env.STUN_SERVER_URLS === 'string' ? env.STUN_SERVER_URLS : ''
  return raw
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean)
    .map((urls) => ({ urls }))
}

const splitUrls = (raw: string): string[] =>
  raw
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean)

export interface IceSettings {
  stun: RTCIceServer[]
  turnUrl: string
  turnUsername: string
  turnCredential: string
}

export const defaultIceSettings = (): IceSettings => ({
  stun: stunServers(),
  turnUrl: buildSettings.TURN_SERVER_URL,
  turnUsername: buildSettings.TURN_SERVER_USERNAME,
  turnCredential: buildSettings.TURN_SERVER_CREDENTIAL,
})

/** STUN first, then at most one TURN entry: the service's, else the build's. */
export async function buildIceServers(settings: IceSettings = defaultIceSettings()): Promise<RTCIceServer[]> {
  const list = [...settings.stun]
  const turn = await getTurnCredentials()
  let urls: string[] = []
  let username: string | null = null
  let credential: string | null = null
  if (turn?.enabled && turn.urls.length) {
    urls = turn.urls
    username = turn.username
    credential = turn.credential
    console.info('[call] TURN from', `server:${turn.source || 'unknown'}`)
  } else if (settings.turnUrl) {
    urls = splitUrls(settings.turnUrl)
    username = settings.turnUsername || null
    credential = settings.turnCredential || null
  }
  if (urls.length) {
    const entry: RTCIceServer = { urls: urls.length === 1 ? urls[0] : urls }
    if (username) entry.username = username
    if (credential) entry.credential = credential
    list.push(entry)
  }
  return list
}
