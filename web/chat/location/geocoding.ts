// Places from a geocoding service: the Mapbox places interface when a token is configured, else a
// Nominatim-compatible one. Both base addresses are build settings (MAPBOX_API_URL, NOMINATIM_URL);
// without them the service host's own stand-in answers, so nothing leaves for a public host unless
// the build says so.
import { getApiOrigin } from '@/core/apiBase'
import { buildSettings } from '@/core/buildSettings'
import type { Translate } from '../forward/builders'

export interface Place {
  latitude: number
  longitude: number
  locationName: string
  locationAddress?: string
  provider: 'mapbox' | 'nominatim'
  raw: unknown
}

export interface GeocoderConfig {
  token: string
  mapboxBase: string
  nominatimBase: string
  fetch: typeof fetch
  t: Translate
}

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const num = (v: unknown): number | undefined => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() ? Number(v) : NaN
  return Number.isFinite(n) ? n : undefined
}
const trimSlash = (s: string) => s.replace(/\/+$/, '')

export function defaultGeocoderConfig(t: Translate): GeocoderConfig {
  const env = import.meta.env as unknown as Record<string, string | undefined>
  const setting = (key: string) => (typeof env[key] === 'string' ? String(env[key]).trim() : '')
  const origin = getApiOrigin()
  return {
    token: buildSettings.MAPBOX_TOKEN,
    mapboxBase: trimSlash(setting('MAPBOX_API_URL') || `${origin}/geocoder/mapbox`),
    nominatimBase: trimSlash(setting('NOMINATIM_URL') || `${origin}/geocoder/nominatim`),
    fetch: (...args) => fetch(...args),
    t,
  }
}

function fromMapbox(feature: unknown, t: Translate): Place | null {
  if (!isRec(feature) || !Array.isArray(feature.center)) return null
  const lng = num(feature.center[0])
  const lat = num(feature.center[1])
  if (lat === undefined || lng === undefined || typeof feature.center[0] !== 'number' || typeof feature.center[1] !== 'number') return null
  const name = typeof feature.text === 'string' && feature.text.trim() ? feature.text.trim() : t('chat.location.defaultName')
  const address = typeof feature.place_name === 'string' ? feature.place_name : undefined
  return { latitude: lat, longitude: lng, locationName: name, locationAddress: address, provider: 'mapbox', raw: feature }
}

function fromNominatim(item: unknown, t: Translate): Place | null {
  if (!isRec(item)) return null
  const lat = num(item.lat)
  const lng = num(item.lon)
  if (lat === undefined || lng === undefined) return null
  const address = typeof item.display_name === 'string' ? item.display_name.trim() : ''
  const name = address.split(',')[0].trim() || t('chat.location.defaultName')
  return { latitude: lat, longitude: lng, locationName: name, locationAddress: address || undefined, provider: 'nominatim', raw: item }
}

async function ask(cfg: GeocoderConfig, url: string, provider: 'mapbox' | 'nominatim', signal?: AbortSignal): Promise<unknown> {
  const res = await cfg.fetch(url, { signal, headers: provider === 'nominatim' ? { Accept: 'application/json' } : undefined })
  if (!res.ok) {
    const text = (await res.text().catch(() => '')).trim()
    throw new Error(cfg.t(provider === 'mapbox' ? 'chat.location.mapboxError' : 'chat.location.nominatimError', { status: res.status, text }))
  }
  return res.json()
}

/** Places closer than the fifth decimal are one place: the first kept. */
export function dedupePlaces(places: Place[]): Place[] {
  const seen = new Set<string>()
  return places.filter((p) => {
    const key = `${p.latitude.toFixed(5)},${p.longitude.toFixed(5)}`
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
}

export async function searchPlaces(text: string, options: { limit?: number; signal?: AbortSignal } = {}, cfg: GeocoderConfig): Promise<Place[]> {
  const q = text.trim()
  if (!q) return []
  const limit = Math.min(20, Math.max(1, Math.round(Number(options.limit ?? 10)) || 1))
  if (cfg.token) {
    const url = `${cfg.mapboxBase}/geocoding/v5/mapbox.places/${encodeURIComponent(q)}.json?${new URLSearchParams({ access_token: cfg.token, limit: String(limit), language: 'en' })}`
    const body = await ask(cfg, url, 'mapbox', options.signal)
    const features = isRec(body) && Array.isArray(body.features) ? body.features : []
    return dedupePlaces(features.map((f) => fromMapbox(f, cfg.t)).filter((p): p is Place => !!p))
  }
  const url = `${cfg.nominatimBase}/search?${new URLSearchParams({ format: 'jsonv2', limit: String(limit), q, addressdetails: '1' })}`
  const body = await ask(cfg, url, 'nominatim', options.signal)
  return dedupePlaces((Array.isArray(body) ? body : []).map((i) => fromNominatim(i, cfg.t)).filter((p): p is Place => !!p))
}

export async function reverseGeocode(latitude: number, longitude: number, options: { signal?: AbortSignal } = {}, cfg: GeocoderConfig): Promise<Place> {
  if (typeof latitude !== 'number' || typeof longitude !== 'number' || !Number.isFinite(latitude) || !Number.isFinite(longitude)) {
    throw new Error(cfg.t('chat.location.invalidCoords'))
  }
  if (cfg.token) {
    const url = `${cfg.mapboxBase}/geocoding/v5/mapbox.places/${encodeURIComponent(`${longitude},${latitude}`)}.json?${new URLSearchParams({ access_token: cfg.token, limit: '1', language: 'en' })}`
    const body = await ask(cfg, url, 'mapbox', options.signal)
    const first = isRec(body) && Array.isArray(body.features) ? fromMapbox(body.features[0], cfg.t) : null
    return first ?? { latitude, longitude, locationName: cfg.t('chat.location.defaultName'), provider: 'mapbox', raw: body }
  }
  const url = `${cfg.nominatimBase}/reverse?${new URLSearchParams({ format: 'jsonv2', lat: String(latitude), lon: String(longitude), zoom: '18', addressdetails: '1' })}`
  const body = await ask(cfg, url, 'nominatim', options.signal)
  return fromNominatim(body, cfg.t) ?? { latitude, longitude, locationName: cfg.t('chat.location.defaultName'), provider: 'nominatim', raw: body }
}

/** The key that tells places apart: provider, coordinates, and the address (else the name). */
export function placeKey(p: Place): string {
  return `${p.provider}|${p.latitude}|${p.longitude}|${p.locationAddress || p.locationName}`
}

/** The location message the conversation page sends for a place. */
export function locationMessage(p: Place, t: Translate): { content: string; messageType: 'location'; metadata: Rec } {
  const text = p.locationName || t('chat.messageBubble.locationLabel')
  return {
    messageType: 'location',
    content: JSON.stringify({ text, location: { latitude: p.latitude, longitude: p.longitude, name: p.locationName, address: p.locationAddress ?? '' } }),
    metadata: { latitude: p.latitude, longitude: p.longitude, locationName: p.locationName, locationAddress: p.locationAddress ?? '' },
  }
}
