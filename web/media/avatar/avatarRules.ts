// Rules of the profile-avatar page: which files it takes, the current avatar and name shown, and
// the compression of a crop to at most 512,000 bytes (quality first, then size).

export const AVATAR_MAX_BYTES = 10 * 1024 * 1024
export const AVATAR_TARGET_BYTES = 512_000
const IMAGE_EXT = /\.(png|jpe?g|gif|webp|bmp|svg|heic|heif)$/i

/** An image by its type or its name; at most 10 MiB. */
export function avatarFileIssue(file: { name: string; type: string; size: number }): 'notImage' | 'tooLarge' | null {
  if (!(file.type || '').startsWith('image/') && !IMAGE_EXT.test(file.name || '')) return 'notImage'
  if (file.size > AVATAR_MAX_BYTES) return 'tooLarge'
  return null
}

const usable = (v: unknown) => {
  const s = typeof v === 'string' ? v.trim() : ''
  return s && s !== 'null' && s !== 'undefined' ? s : ''
}

type UserLike = { avatar?: unknown; nickname?: unknown; username?: unknown; id?: unknown; profile?: { avatar?: unknown; nickname?: unknown } | null } | null | undefined

export function currentAvatarOf(user: UserLike): string {
  return usable(user?.profile?.avatar) || usable(user?.avatar)
}

export function avatarDisplayName(user: UserLike): string {
  return usable(user?.profile?.nickname) || usable(user?.nickname) || usable(user?.username) || '用户'
}

export function recommendationSeed(user: UserLike): string {
  return usable(user?.id) || usable(user?.username) || usable(user?.nickname) || 'guest'
}

/** Fits a size within a square box, never enlarging. */
export function fitWithin(width: number, height: number, box = 800): { width: number; height: number } {
  const scale = Math.min(1, box / Math.max(width, height, 1))
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) }
}

/**
 * Encodes at quality 0.9, lowers the quality by 0.1 while above the target (down to 0.1, at most
 * ten times), then redraws at 90 %, 80 %, … 30 % of the size while still above it.
 */
export async function compressToTarget(encode: (scale: number, quality: number) => Promise<Blob>, target = AVATAR_TARGET_BYTES): Promise<Blob> {
  let quality = 0.9
  let blob = await encode(1, quality)
  for (let i = 0; i < 10 && blob.size > target && quality > 0.1 + 1e-9; i++) {
    quality = Math.round((quality - 0.1) * 10) / 10
    blob = await encode(1, quality)
  }
  for (let step = 9; step >= 3 && blob.size > target; step--) blob = await encode(step / 10, quality)
  return blob
}

/** A canvas encoder over a loaded picture, fitted within 800 × 800. */
export function canvasEncoder(image: CanvasImageSource & { naturalWidth?: number; naturalHeight?: number; width: number | SVGAnimatedLength; height: number | SVGAnimatedLength }): (scale: number, quality: number) => Promise<Blob> {
  const w = Number(image.naturalWidth ?? image.width) || 1
  const h = Number(image.naturalHeight ?? image.height) || 1
  const base = fitWithin(w, h)
  return (scale, quality) =>
    new Promise((resolve, reject) => {
      const canvas = document.createElement('canvas')
      canvas.width = Math.max(1, Math.round(base.width * scale))
      canvas.height = Math.max(1, Math.round(base.height * scale))
      const ctx = canvas.getContext('2d')
      if (!ctx) return reject(new Error('canvas'))
      ctx.fillStyle = '#fff'
      ctx.fillRect(0, 0, canvas.width, canvas.height)
      ctx.drawImage(image, 0, 0, canvas.width, canvas.height)
      canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('encode'))), 'image/jpeg', quality)
    })
}

/** A stored avatar address must be a web address. */
export function storedAvatarUrl(data: { url?: unknown; objectUrl?: unknown; key?: unknown } | undefined): string {
  for (const v of [data?.url, data?.objectUrl, data?.key]) {
    const s = typeof v === 'string' ? v.trim() : ''
    if (/^https?:\/\//i.test(s)) return s
  }
  return ''
}
