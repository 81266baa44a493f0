// Chat backgrounds: the picker's choices, which stored values may be shown, and the style that
// shows them. A value comes from the service or from browser storage, so anything that is not one
// of the known forms shows the default instead of reaching the style.

const env = import.meta.env as unknown as Record<string, string | undefined>

/** The stock-photo host of the preset photographs (a build setting; none without it). */
export function stockPhotoHost(): string {
  const v = env.STOCK_PHOTO_URL
  return typeof v === 'string' ? v.trim().replace(/\/+$/, '') : ''
}

const PRESET_PHOTOS = [
  'photo-1506905925346-21bda4d32df4',
  'photo-1470071459604-3b5ec3a7fe05',
  'photo-1441974231531-c6227db76b6e',
  'photo-1507525428034-b723cf961d3e',
  'photo-1501785888041-af3ef285b470',
  'photo-1519681393784-d120267933ba',
] as const

/** The six preset photographs at 800 px width and quality 80; none when the host is not set. */
export function presetBackgrounds(host: string = stockPhotoHost()): string[] {
  if (!/^https?:\/\//i.test(host)) return []
  return PRESET_PHOTOS.map((id) => `${host}/${id}?w=800&q=80`)
}

export const SOLID_COLORS = [
  '#FFFFFF',
  '#F5F5F5',
  '#E8E8E8',
  '#D3D3D3',
  '#FFE4E1',
  '#FFF8DC',
  '#E0F6FF',
  '#E6E6FA',
  '#F0E68C',
  '#DDA0DD',
  '#98FB98',
  '#F5DEB3',
] as const

export const MAX_BACKGROUND_IMAGE_BYTES = 10 * 1024 * 1024

const COLOR = /^#[0-9a-fA-F]{6}$/
const DATA_IMAGE = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/]+={0,2}$/

export type BackgroundKind = 'color' | 'image' | 'none'

function isHttpUrl(value: string): boolean {
  if (!/^https?:\/\//i.test(value)) return false
  try {
    const url = new URL(value)
    return (url.protocol === 'http:' || url.protocol === 'https:') && !!url.host
  } catch {
    return false
  }
}

/** How a stored value is shown: a colour, an image, or (anything else) the default. */
export function backgroundKind(value: unknown): BackgroundKind {
  if (typeof value !== 'string' || value === '') return 'none'
  if (COLOR.test(value)) return 'color'
  if (DATA_IMAGE.test(value)) return 'image'
  if (presetBackgrounds().includes(value) || isHttpUrl(value)) return 'image'
  return 'none'
}

/** The value as a double-quoted CSS string. */
function cssString(value: string): string {
  return `"${value.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/[\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}"`
}

export type BackgroundStyle = Record<string, string>

/** The content area's style for a background value; an empty style for the default. */
export function backgroundStyle(value: unknown): BackgroundStyle {
  const kind = backgroundKind(value)
  if (kind === 'color') return { backgroundColor: value as string }
  if (kind === 'image') {
    return {
      backgroundImage: `url(${cssString(value as string)})`,
      backgroundSize: 'cover',
      backgroundPosition: 'center',
      backgroundRepeat: 'no-repeat',
      backgroundAttachment: 'fixed',
    }
  }
  return {}
}

/** The older per-device copy of a conversation's background. */
export const legacyBackgroundKey = (conversationId: string): string => `chat_background_${conversationId}`

/** Why a chosen file cannot become a background (a catalogue key), or empty. */
export function backgroundFileProblem(file: { type?: string; size: number }): string {
  if (!file.type || !file.type.startsWith('image/')) return 'chat.backgroundPicker.selectImageFile'
  if (file.size > MAX_BACKGROUND_IMAGE_BYTES) return 'chat.backgroundPicker.maxSizeExceeded'
  return ''
}
