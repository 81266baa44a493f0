import { afterEach, describe, expect, it, vi } from 'vitest'
import { isMeteredConnection, prefetchMessageMedia, setPrefetchSettingsSource } from './prefetch'

const video = { messageType: 'video', metadata: { fileUrl: 'https://cdn.test/v.mp4' } }
const image = { messageType: 'image', imageUrl: 'https://cdn.test/i.png', metadata: {} }
const all = { autoDownloadImage: true, autoDownloadVideo: true, useMobileData: false }

function setConnection(info: object | undefined) {
  Object.defineProperty(navigator, 'connection', { value: info, configurable: true })
}

afterEach(() => {
  setConnection(undefined)
  setPrefetchSettingsSource(() => undefined)
})

describe('prefetchMessageMedia', () => {
  it('asks for the first megabyte of a video', () => {
    const fetchImpl = vi.fn(async () => new Response('x'))
    prefetchMessageMedia(video, { settings: all, fetchImpl })
    expect(fetchImpl).toHaveBeenCalledOnce()
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('https://cdn.test/v.mp4')
    expect(init.headers).toEqual({ Range: 'bytes=0-1048575' })
    expect(init.signal).toBeInstanceOf(AbortSignal)
  })

  it.each([
    ['4g effective type', { effectiveType: '4g' }],
    ['cellular type', { type: 'cellular', effectiveType: 'wifi' }],
    ['data saving', { saveData: true }],
  ])('sends nothing on a metered connection (%s) without useMobileData', (_label, info) => {
    setConnection(info)
    const fetchImpl = vi.fn(async () => new Response('x'))
    prefetchMessageMedia(video, { settings: all, fetchImpl })
    expect(fetchImpl).not.toHaveBeenCalled()
    prefetchMessageMedia(video, { settings: { ...all, useMobileData: true }, fetchImpl })
    expect(fetchImpl).toHaveBeenCalledOnce()
  })

  it('does nothing without settings, offline, or with the setting off', () => {
    const fetchImpl = vi.fn(async () => new Response('x'))
    prefetchMessageMedia(video, { fetchImpl })
    prefetchMessageMedia(video, { settings: { ...all, autoDownloadVideo: false }, fetchImpl })
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    prefetchMessageMedia(video, { settings: all, fetchImpl })
    online.mockRestore()
    expect(fetchImpl).not.toHaveBeenCalled()
  })

  it('loads an image into an image object, decoded asynchronously', () => {
    const created: HTMLImageElement[] = []
    const RealImage = window.Image
    vi.stubGlobal(
      'Image',
      class extends RealImage {
        constructor() {
          super()
          created.push(this)
        }
      },
    )
    setPrefetchSettingsSource(() => all)
    prefetchMessageMedia(image)
    prefetchMessageMedia({ ...image, messageType: 'image' }, { settings: { ...all, autoDownloadImage: false } })
    vi.unstubAllGlobals()
    expect(created).toHaveLength(1)
    expect(created[0].src).toBe('https://cdn.test/i.png')
    expect(created[0].decoding).toBe('async')
  })

  it('swallows a failing fetch', async () => {
    const fetchImpl = vi.fn(async () => {
      throw new Error('offline')
    })
    expect(() => prefetchMessageMedia(video, { settings: all, fetchImpl })).not.toThrow()
    await Promise.resolve()
  })

  it('reads the connection as metered for the listed types only', () => {
    expect(isMeteredConnection({ effectiveType: 'slow-2g' })).toBe(true)
    expect(isMeteredConnection({ type: 'wifi' })).toBe(false)
    expect(isMeteredConnection(undefined)).toBe(false)
  })
})
