// Media fetched ahead for incoming messages, as the storage settings allow: images into the
// image cache, the first megabyte of videos into the HTTP cache. Failures are ignored.

export interface PrefetchSettings {
  autoDownloadImage?: boolean
  autoDownloadVideo?: boolean
  useMobileData?: boolean
}

interface NetworkInformationLike {
  type?: string
  effectiveType?: string
  saveData?: boolean
}

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : '')

const CELLULAR_EFFECTIVE_TYPES = new Set(['slow-2g', '2g', '3g', '4g', '5g'])
const VIDEO_HEAD_BYTES = 1_048_576
const VIDEO_TIMEOUT_MS = 6_000

// The storage settings; the settings side registers its reader.
let settingsSource: () => PrefetchSettings | null | undefined = () => undefined
export function setPrefetchSettingsSource(fn: () => PrefetchSettings | null | undefined): void {
  settingsSource = fn
}

function connection(): NetworkInformationLike | undefined {
  if (typeof navigator === 'undefined') return undefined
  return (navigator as Navigator & { connection?: NetworkInformationLike }).connection
}

/** True on a cellular connection or with data saving on. */
export function isMeteredConnection(info: NetworkInformationLike | undefined = connection()): boolean {
  if (!info) return false
  return info.type === 'cellular' || CELLULAR_EFFECTIVE_TYPES.has(str(info.effectiveType)) || info.saveData === true
}

export function prefetchMessageMedia(message: unknown, deps: { fetchImpl?: typeof fetch; settings?: PrefetchSettings | null } = {}): void {
  try {
    const settings = deps.settings !== undefined ? deps.settings : settingsSource()
    if (!settings || !isRec(message)) return
    if (typeof navigator !== 'undefined' && navigator.onLine === false) return
    if (isMeteredConnection() && !settings.useMobileData) return
    const meta = isRec(message.metadata) ? message.metadata : {}
    const type = str(message.messageType)
    if (type === 'image' && settings.autoDownloadImage) {
      const url = str(message.imageUrl) || str(meta.fileUrl) || str(meta.url)
      if (!url) return
      const image = new Image()
      image.decoding = 'async'
      image.onerror = () => undefined
      image.src = url
      return
    }
    if (type === 'video' && settings.autoDownloadVideo) {
      const url = str(meta.fileUrl) || str(meta.url)
      if (!url) return
      const controller = new AbortController()
      const timer = setTimeout(() => controller.abort(), VIDEO_TIMEOUT_MS)
      const doFetch = deps.fetchImpl ?? fetch
      void doFetch(url, { headers: { Range: `bytes=0-${VIDEO_HEAD_BYTES - 1}` }, cache: 'default', signal: controller.signal })
        .then((r) => r.arrayBuffer())
        .catch(() => undefined)
        .finally(() => clearTimeout(timer))
    }
  } catch {
    /* fetching ahead is a nicety */
  }
}
