// The moment record and the rules the moments pages apply to it, kept apart from the pages so
// each is tested on its own.

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

export type MomentVisibility = 'public' | 'friends' | 'private'

export interface MomentComment {
  id?: string
  _id?: string
  content: string
  authorId?: string
  author?: string
  avatar?: string
  createdAt?: string | number
  replyTo?: { userId?: string; name?: string; commentId?: string }
  [key: string]: unknown
}

export interface SharedLink {
  url: string
  title?: string
  excerpt?: string
  thumbnailUrl?: string
}

export interface Moment {
  id: string
  _id?: string
  authorId: string
  author?: string
  avatar?: string
  content: string
  images: string[]
  video?: string | { url?: string; thumbnailUrl?: string }
  location?: string
  visibility?: MomentVisibility
  sharedLink?: SharedLink
  isPinned?: boolean
  timestamp?: string | number
  likes: Array<{ userId: string; name?: string }>
  likeCount: number
  commentCount: number
  comments: MomentComment[]
  isLiked: boolean
  isFavorited?: boolean
  momentsCover?: string
  momentsCoverRaw?: string
  // View fields of the feed.
  _commentsExpanded?: boolean
  _commentsPage?: number
  _allCommentsLoaded?: boolean
  _commentsLoadingMore?: boolean
}

const str = (v: unknown): string => (v === undefined || v === null ? '' : String(v))

/** The author's id: `authorId`, `userId`, `author.id`, `user.id`, `user.userId`, in this order. */
export function authorIdOf(raw: unknown): string {
  if (!isRec(raw)) return ''
  const author = isRec(raw.author) ? raw.author : {}
  const user = isRec(raw.user) ? raw.user : {}
  return str(raw.authorId) || str(raw.userId) || str(author.id) || str(user.id) || str(user.userId)
}

export function commentIdOf(c: MomentComment): string {
  return str(c.id ?? c._id)
}

/** The record as the pages hold it: ids and counts filled, lists never missing. */
export function normalizeMoment(raw: unknown): Moment {
  const r = isRec(raw) ? raw : {}
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0)
  return {
    ...(r as Partial<Moment>),
    id: str(r.id ?? r._id),
    authorId: authorIdOf(r),
    author: typeof r.author === 'string' ? r.author : isRec(r.author) ? str(r.author.name) : undefined,
    content: typeof r.content === 'string' ? r.content : '',
    images: Array.isArray(r.images) ? r.images.filter((i): i is string => typeof i === 'string') : [],
    likes: Array.isArray(r.likes) ? (r.likes as Moment['likes']) : [],
    likeCount: num(r.likeCount),
    commentCount: num(r.commentCount),
    comments: Array.isArray(r.comments) ? (r.comments as MomentComment[]) : [],
    isLiked: r.isLiked === true,
  }
}

/** Appends a page, keeping the first of each id. */
export function mergeMoments(held: Moment[], page: Moment[], prepend = false): Moment[] {
  const seen = new Set(held.map((m) => m.id))
  const fresh: Moment[] = []
  for (const m of page) {
    if (seen.has(m.id)) continue
    seen.add(m.id)
    fresh.push(m)
  }
  return prepend ? [...fresh, ...held] : [...held, ...fresh]
}

export type Translate = (key: string, params?: Record<string, unknown>) => string

/** The catalogue message for the service's content-filter and length refusals. */
export function resolveMomentsContentFilterMessage(message: unknown, tr: Translate, fallbackKey: string): string {
  const text = typeof message === 'string' ? message.trim() : ''
  if (!text) return tr(fallbackKey)
  const lower = text.toLowerCase()
  if (
    /评论内容不能超过\s*500\s*字符/.test(text) ||
    /comment cannot exceed\s*500\s*characters/i.test(text) ||
    lower.includes('maxlength') ||
    (lower.includes('momentcomment validation failed') && lower.includes('content') && text.includes('500'))
  ) {
    return tr('moments.commentTooLong')
  }
  if (
    text.includes('无法发送评论') ||
    lower.includes('this comment contains objectionable content and cannot be posted') ||
    lower.includes('comment_content_filtered')
  ) {
    return tr('moments.commentContentFiltered')
  }
  if (
    text.includes('内容包含违规信息，无法发布') ||
    lower.includes('content contains objectionable information and cannot be published') ||
    lower.includes('content_filtered') ||
    (lower.includes('objectionable') && lower.includes('cannot be published'))
  ) {
    return tr('moments.contentFiltered')
  }
  return text
}

const DEACTIVATED = /^(.*?)\s*[(（[【]\s*(已注销|deactivated)\s*[)）\]】]\s*$/i

/** A name marked as deactivated shows the name and the catalogue's label in brackets. */
export function rewriteDeactivatedName(name: string, label: string): string {
  const m = DEACTIVATED.exec(name)
  return m ? `${m[1]} (${label})` : name
}

function charWidth(code: number): number {
  return (code >= 0x4e00 && code <= 0x9fa5) || (code >= 0x3000 && code <= 0x303f) || (code >= 0xff00 && code <= 0xffef) ? 2 : 1
}

/** Estimated lines: each text line takes ceil(width / 60) lines, at least one. */
export function estimatedLines(text: string): number {
  let total = 0
  for (const line of text.split(/\r?\n/)) {
    let width = 0
    for (const ch of line) width += charWidth(ch.codePointAt(0) ?? 0)
    total += Math.max(1, Math.ceil(width / 60))
  }
  return total
}

export const shouldFoldText = (text: string): boolean => estimatedLines(text) > 3
export const shouldFoldComment = (text: string): boolean => [...text].length > 50

/** The comment count a moment shows: `commentCount`, else the comments held. */
export const commentTotal = (m: Moment): number => m.commentCount || m.comments.length

// ---- image checks ----------------------------------------------------------------------------

export const MAX_MOMENT_IMAGES = 9
export const MAX_IMAGE_BYTES = 10 * 1024 * 1024
const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'gif', 'webp']
const IMAGE_TYPES = ['image/jpeg', 'image/jpg', 'image/png', 'image/gif', 'image/webp']

export function hasImageType(file: { name: string; type: string }): boolean {
  const ext = file.name.split('.').pop()?.toLowerCase() ?? ''
  return (file.name.includes('.') && IMAGE_EXTENSIONS.includes(ext)) || IMAGE_TYPES.includes(file.type.toLowerCase())
}

/** The first bytes of a JPEG, PNG, GIF or WebP file. */
export function hasImageMagic(bytes: Uint8Array): boolean {
  const at = (i: number, ...values: number[]) => values.every((v, k) => bytes[i + k] === v)
  const ascii = (i: number, s: string) => at(i, ...[...s].map((c) => c.charCodeAt(0)))
  return (
    at(0, 0xff, 0xd8, 0xff) ||
    at(0, 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a) ||
    ascii(0, 'GIF87a') ||
    ascii(0, 'GIF89a') ||
    (ascii(0, 'RIFF') && ascii(8, 'WEBP'))
  )
}

export type ImageRefusal = { file: File; key: string; params: Record<string, unknown> }

async function headOf(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(0, 12).arrayBuffer())
}

/**
 * Of a choice of files, those the sheet may add: only the first (9 − held) are considered, each
 * tested for its type, its first bytes and its size; refused files are reported and skipped.
 */
export async function screenImages(files: File[], held: number): Promise<{ accepted: File[]; refused: ImageRefusal[]; full: boolean }> {
  const room = Math.max(0, MAX_MOMENT_IMAGES - held)
  const accepted: File[] = []
  const refused: ImageRefusal[] = []
  for (const file of files.slice(0, room)) {
    if (!hasImageType(file)) refused.push({ file, key: 'moments.imageTypeOnlyWithName', params: { name: file.name } })
    else if (!hasImageMagic(await headOf(file))) refused.push({ file, key: 'moments.invalidImageFileWithName', params: { name: file.name } })
    else if (file.size > MAX_IMAGE_BYTES) {
      refused.push({ file, key: 'moments.imageFileTooBig', params: { name: file.name, size: (file.size / 1024 / 1024).toFixed(2) } })
    } else accepted.push(file)
  }
  return { accepted, refused, full: room === 0 }
}

/** Whether a file passes the cover's type, content and size tests; else the catalogue key. */
export async function coverFileProblem(file: File): Promise<string | null> {
  if (!hasImageType(file)) return 'moments.imageTypeOnly'
  if (!hasImageMagic(await headOf(file))) return 'moments.invalidImageFile'
  if (file.size > MAX_IMAGE_BYTES) return 'moments.imageSizeTooBig'
  return null
}

export type CoverSizeVerdict =
  | { ok: true; notice?: { key: string; params: Record<string, number> } }
  | { ok: false; key: string; params: Record<string, number> }

/** The decoded cover's size: at least 400 × 200, at most 12000 a side and 60 million pixels. */
export function coverSizeVerdict(w: number, h: number): CoverSizeVerdict {
  if (w < 400 || h < 200) return { ok: false, key: 'moments.imageSizeTooSmall', params: { w, h, minW: 400, minH: 200 } }
  if (w > 12000 || h > 12000 || w * h > 60_000_000) {
    return { ok: false, key: 'moments.coverImageTooLargeToCrop', params: { w, h, maxW: 12000, maxH: 12000 } }
  }
  if (w > 4000 || h > 2000) return { ok: true, notice: { key: 'moments.coverImageLargeWillCrop', params: { w, h, maxW: 4000, maxH: 2000 } } }
  return { ok: true }
}

// ---- link cards -------------------------------------------------------------------------------

/** Where a link card leads: an in-app article path, an outside http(s) address, or nowhere. */
export function linkTarget(url: string, origin: string, appUrl = ''): { inApp: string } | { outside: string } | null {
  let u = url.trim()
  for (const prefix of [appUrl.replace(/\/+$/, ''), origin]) {
    if (prefix && u.startsWith(prefix + '/')) {
      u = u.slice(prefix.length)
      break
    }
  }
  if (u.startsWith('/article/')) return { inApp: u }
  if (/^https?:\/\//i.test(u)) return { outside: u }
  return null
}
