// Recommended avatars: a deterministic batch of image addresses from public generators, and the
// download that turns a chosen one into an upload-ready file. The generators' hosts are build
// settings (STOCK_PHOTO_URL, STOCK_GRAVATAR_URL, STOCK_DICEBEAR_URL); a generator whose host is
// not set is skipped, so builds without them (and tests) reach nothing outside.

import MD5 from 'crypto-js/md5'

export interface AvatarGeneratorHosts {
  photo: string
  gravatar: string
  dicebear: string
}

const env = import.meta.env as unknown as Record<string, string | undefined>
const host = (key: string): string => (typeof env[key] === 'string' ? (env[key] as string).trim().replace(/\/+$/, '') : '')

export function avatarGeneratorHosts(): AvatarGeneratorHosts {
  return { photo: host('STOCK_PHOTO_URL'), gravatar: host('STOCK_GRAVATAR_URL'), dicebear: host('STOCK_DICEBEAR_URL') }
}

const DICEBEAR_STYLES = ['identicon', 'rings', 'shapes', 'bottts', 'pixel-art'] as const
const PASTELS = ['b6e3f4', 'c0aede', 'd1d4f9', 'ffd5dc', 'ffdfbf', 'fde2e4', 'e2ece9', 'bee1e6', 'f0efeb', 'dfe7fd', 'cddafd', 'fad2e1', 'e9f5db', 'fff1c1']

/** 32-bit string hash (h × 31 + code unit, wrapping), non-negative. */
function hash(text: string): number {
  let h = 0
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0
  return Math.abs(h)
}

type Generator = (seed: string, hosts: AvatarGeneratorHosts) => string

const gravatar =
  (style: string): Generator =>
  (seed, hosts) =>
    hosts.gravatar ? `${hosts.gravatar}/avatar/${MD5(seed).toString()}?d=${style}&s=256&f=y` : ''

// The rotation of seven generators.
const GENERATORS: Generator[] = [
  (seed, hosts) => (hosts.photo ? `${hosts.photo}/seed/${encodeURIComponent(seed)}/256/256` : ''),
  (seed, hosts) => (hosts.photo ? `${hosts.photo}/seed/${encodeURIComponent(seed)}/256/256?grayscale` : ''),
  gravatar('identicon'),
  gravatar('monsterid'),
  gravatar('retro'),
  gravatar('robohash'),
  (seed, hosts) => {
    if (!hosts.dicebear) return ''
    const h = hash(seed)
    const style = DICEBEAR_STYLES[h % DICEBEAR_STYLES.length]
    const background = PASTELS[Math.floor(h / DICEBEAR_STYLES.length) % PASTELS.length]
    return `${hosts.dicebear}/7.x/${style}/svg?seed=${encodeURIComponent(seed)}&size=256&backgroundColor=${background}`
  },
]

/** Up to `count` distinct addresses for a seed and batch; the same inputs give the same batch. */
export function recommendedAvatarUrls(seed = 'guest', batch = 0, count = 5, hosts: AvatarGeneratorHosts = avatarGeneratorHosts()): string[] {
  const base = seed.trim() || 'guest'
  const want = Math.max(0, Math.floor(count))
  const tries = Math.max(21 * want, 30)
  const start = hash(`${base}#${batch}`) % GENERATORS.length
  const out: string[] = []
  for (let i = 0; i < tries && out.length < want; i++) {
    const url = GENERATORS[(start + i) % GENERATORS.length](`${base}-${batch}-${i}`, hosts)
    if (url && !out.includes(url)) out.push(url)
  }
  return out
}

const MAX_BYTES = 5 * 1024 * 1024
const TIMEOUT_MS = 12_000
const EXT_OF: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif' }

function asPngRequest(url: string, hosts: AvatarGeneratorHosts): string {
  return hosts.dicebear && url.startsWith(`${hosts.dicebear}/`) ? url.replace('/svg?', '/png?') : url
}

async function redrawAsJpeg(blob: Blob): Promise<Blob | null> {
  const objectUrl = URL.createObjectURL(blob)
  try {
    const image = new Image()
    image.decoding = 'async'
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve()
      image.onerror = () => reject(new Error('image did not load'))
      image.src = objectUrl
    })
    const canvas = document.createElement('canvas')
    canvas.width = 512
    canvas.height = 512
    const ctx = canvas.getContext('2d')
    if (!ctx) return null
    ctx.drawImage(image, 0, 0, 512, 512)
    return await new Promise<Blob | null>((resolve) => canvas.toBlob((b) => resolve(b), 'image/jpeg', 0.92))
  } finally {
    URL.revokeObjectURL(objectUrl)
  }
}

/** The chosen avatar as a file named "recommended-avatar"; none on failure, time-out or size. */
export async function downloadRecommendedAvatar(url: string, hosts: AvatarGeneratorHosts = avatarGeneratorHosts(), fetchImpl: typeof fetch = fetch): Promise<File | null> {
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS)
  try {
    const response = await fetchImpl(asPngRequest(url, hosts), { signal: controller.signal })
    if (!response.ok) return null
    const declared = Number(response.headers.get('content-length'))
    if (Number.isFinite(declared) && declared > MAX_BYTES) return null
    const blob = await response.blob()
    if (blob.size > MAX_BYTES) return null
    const type = (blob.type || response.headers.get('content-type') || '').split(';')[0].trim().toLowerCase()
    const ext = EXT_OF[type]
    if (ext) return new File([blob], `recommended-avatar.${ext}`, { type })
    const jpeg = await redrawAsJpeg(blob)
    return jpeg ? new File([jpeg], 'recommended-avatar.jpg', { type: 'image/jpeg' }) : null
  } catch {
    return null
  } finally {
    clearTimeout(timer)
  }
}
