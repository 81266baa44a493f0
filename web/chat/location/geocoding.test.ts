import { describe, expect, it, vi } from 'vitest'
import { locationMessage, reverseGeocode, searchPlaces, type GeocoderConfig } from './geocoding'

const t = (key: string, params?: Record<string, unknown>) => (params ? `<${key} ${JSON.stringify(params)}>` : `<${key}>`)

function config(reply: { status?: number; body: unknown }, token = ''): { cfg: GeocoderConfig; calls: Array<{ url: string; init?: RequestInit }> } {
  const calls: Array<{ url: string; init?: RequestInit }> = []
  const status = reply.status ?? 200
  const fetchFn = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    calls.push({ url: String(url), init })
    const text = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body)
    return new Response(text, { status })
  }) as unknown as typeof fetch
  return { cfg: { token, mapboxBase: 'http://geo.test/mapbox', nominatimBase: 'http://geo.test/nominatim', fetch: fetchFn, t }, calls }
}

describe('searchPlaces', () => {
  it('asks Nominatim without a token, keeps the first of two places 0.000004° apart, and skips items without numbers', async () => {
    const { cfg, calls } = config({
      body: [
        { lat: '52.520008', lon: '13.404954', display_name: ' Berlin, Deutschland ' },
        { lat: '52.520012', lon: '13.404954', display_name: 'Berlin Mitte, Deutschland' },
        { lat: 'x', lon: '1', display_name: 'bad' },
        { lat: '48.1', lon: '11.5', display_name: '' },
      ],
    })
    const places = await searchPlaces(' Berlin ', { limit: 50 }, cfg)
    expect(places.map((p) => [p.locationName, p.locationAddress, p.provider])).toEqual([
      ['Berlin', 'Berlin, Deutschland', 'nominatim'],
      ['<chat.location.defaultName>', undefined, 'nominatim'],
    ])
    const url = new URL(calls[0].url)
    expect(url.pathname).toBe('/nominatim/search')
    expect(Object.fromEntries(url.searchParams)).toEqual({ format: 'jsonv2', limit: '20', q: 'Berlin', addressdetails: '1' })
    expect((calls[0].init?.headers as Record<string, string>).Accept).toBe('application/json')
  })

  it('asks Mapbox with a token, the text in the path, and a limit clamped to at least 1', async () => {
    const { cfg, calls } = config({ body: { features: [{ center: [13.4, 52.5], text: 'Berlin', place_name: 'Berlin, Germany' }, { center: ['13', '52'] }] } }, 'tok')
    const places = await searchPlaces('a/b c', { limit: 0 }, cfg)
    expect(places).toMatchObject([{ latitude: 52.5, longitude: 13.4, locationName: 'Berlin', locationAddress: 'Berlin, Germany', provider: 'mapbox' }])
    const url = new URL(calls[0].url)
    expect(url.pathname).toBe('/mapbox/geocoding/v5/mapbox.places/a%2Fb%20c.json')
    expect(Object.fromEntries(url.searchParams)).toEqual({ access_token: 'tok', limit: '1', language: 'en' })
  })

  it('an empty text asks nothing; a failed reply names the service, its status and body', async () => {
    const quiet = config({ body: [] })
    expect(await searchPlaces('   ', {}, quiet.cfg)).toEqual([])
    expect(quiet.calls).toHaveLength(0)
    await expect(searchPlaces('x', {}, config({ status: 503, body: ' busy ' }).cfg)).rejects.toThrow('<chat.location.nominatimError {"status":503,"text":"busy"}>')
    await expect(searchPlaces('x', {}, config({ status: 401, body: 'no' }, 't').cfg)).rejects.toThrow('<chat.location.mapboxError {"status":401,"text":"no"}>')
  })
})

describe('reverseGeocode and the location message', () => {
  it('refuses coordinates that are not numbers, and reads the reverse forms', async () => {
    const { cfg, calls } = config({ body: { lat: '1.5', lon: '2.5', display_name: 'Somewhere, Land' } })
    await expect(reverseGeocode(Number.NaN, 1, {}, cfg)).rejects.toThrow('<chat.location.invalidCoords>')
    expect(await reverseGeocode(1.5, 2.5, {}, cfg)).toMatchObject({ locationName: 'Somewhere', latitude: 1.5, longitude: 2.5 })
    expect(Object.fromEntries(new URL(calls[0].url).searchParams)).toEqual({ format: 'jsonv2', lat: '1.5', lon: '2.5', zoom: '18', addressdetails: '1' })
    const mapbox = config({ body: { features: [] } }, 'tok')
    await reverseGeocode(1.5, 2.5, {}, mapbox.cfg)
    expect(mapbox.calls[0].url).toContain('/mapbox.places/2.5%2C1.5.json?')
  })

  it('builds the message from a place, its name falling back to the label', () => {
    const m = locationMessage({ latitude: 1, longitude: 2, locationName: '', locationAddress: 'Addr', provider: 'nominatim', raw: null }, t)
    expect(JSON.parse(m.content)).toEqual({ text: '<chat.messageBubble.locationLabel>', location: { latitude: 1, longitude: 2, name: '', address: 'Addr' } })
    expect(m.metadata).toEqual({ latitude: 1, longitude: 2, locationName: '', locationAddress: 'Addr' })
  })
})
