// Small content rules the bubbles share: file names and sizes, file kinds and icons, call labels,
// truncation and lenient JSON.

import { text } from './texts'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : '')

interface FileMessage {
  content?: unknown
  metadata?: unknown
}

const SIZE_SUFFIX = /\s*\(\s*\d+(?:\.\d+)?\s*(?:B|KB|MB|GB)\s*\)\s*$/i
const SIZE_IN_TEXT = /\(\s*(\d+(?:\.\d+)?)\s*(B|KB|MB|GB)\s*\)/i
const UNIT_POWER: Record<string, number> = { B: 0, KB: 1, MB: 2, GB: 3 }

export function messageFileName(message: FileMessage): string {
  const meta = isRec(message.metadata) ? message.metadata : {}
  if (str(meta.fileName)) return str(meta.fileName)
  const content = typeof message.content === 'string' && message.content ? message.content : '文件'
  return content.replace(SIZE_SUFFIX, '') || content
}

export function messageFileSize(message: FileMessage): number {
  const meta = isRec(message.metadata) ? message.metadata : {}
  const own = Number(meta.fileSize)
  if (meta.fileSize !== undefined && meta.fileSize !== null && meta.fileSize !== '' && Number.isFinite(own)) return own
  const m = typeof message.content === 'string' ? SIZE_IN_TEXT.exec(message.content) : null
  if (!m) return 0
  return Math.round(Number(m[1]) * 1024 ** UNIT_POWER[m[2].toUpperCase()])
}

export function formatShortFileSize(bytes: unknown): string {
  const n = Number(bytes)
  const size = Number.isFinite(n) && n > 0 ? n : 0
  if (size < 1024) return `${size} B`
  if (size < 1024 * 1024) return `${(size / 1024).toFixed(2)} KB`
  return `${(size / (1024 * 1024)).toFixed(2)} MB`
}

export type UploadCategory = 'image' | 'video' | 'audio' | 'document' | 'file'

/** Upload category of a MIME type. */
export function uploadCategoryOf(mimeType: unknown): UploadCategory {
  const m = str(mimeType).toLowerCase()
  if (m.startsWith('image/')) return 'image'
  if (m.startsWith('video/')) return 'video'
  if (m.startsWith('audio/')) return 'audio'
  if (/pdf|msword|wordprocessing|ms-excel|spreadsheet|ms-powerpoint|presentation/.test(m)) return 'document'
  return 'file'
}

/** Message kind of a MIME type: image, video, audio or file. */
export function fileKindOf(mimeType: unknown): 'image' | 'video' | 'audio' | 'file' {
  const c = uploadCategoryOf(mimeType)
  return c === 'document' ? 'file' : c
}

/** As `fileKindOf`, with audio files as music. */
export function mediaKindOf(mimeType: unknown): 'image' | 'video' | 'music' | 'file' {
  const k = fileKindOf(mimeType)
  return k === 'audio' ? 'music' : k
}

function extensionOf(name: unknown): string {
  const n = str(name)
  const dot = n.lastIndexOf('.')
  return dot > 0 && dot < n.length - 1 ? n.slice(dot + 1).toLowerCase() : ''
}

/** The icon class of a file by its name and MIME type. */
export function fileTypeIconClass(fileName: unknown, mimeType?: unknown): string {
  const ext = extensionOf(fileName)
  const m = str(mimeType).toLowerCase()
  const probe = `${ext} ${m}`
  if (/\b(zip|rar|7z|tar|gz)\b/.test(ext) || /zip|rar|7z|x-tar|gzip/.test(m)) return 'file-type-archive'
  if (/pdf/.test(probe)) return 'file-type-pdf'
  if (/^docx?$/.test(ext) || /word/.test(m)) return 'file-type-word'
  if (/^xlsx?$/.test(ext) || /xls|sheet|excel/.test(m)) return 'file-type-excel'
  if (/^pptx?$/.test(ext) || /ppt|presentation|powerpoint/.test(m)) return 'file-type-ppt'
  if (/^(png|jpe?g|gif|webp|bmp|svg|heic)$/.test(ext) || m.startsWith('image/')) return 'file-type-image'
  if (/^(mp4|mov|avi|mkv|webm|m4v)$/.test(ext) || m.startsWith('video/')) return 'file-type-video'
  if (/^(mp3|wav|aac|flac|ogg|m4a|opus)$/.test(ext) || m.startsWith('audio/')) return 'file-type-audio'
  if (/^(txt|md|csv|log|json)$/.test(ext) || m.startsWith('text/')) return 'file-type-text'
  return 'file-type-default'
}

/** The upper-cased extension cut to four characters; "?" without one. */
export function extensionBadge(fileName: unknown): string {
  const ext = extensionOf(fileName)
  return ext ? ext.toUpperCase().slice(0, 4) : '?'
}

export function callTypeLabel(callType: unknown): string {
  return text(callType === 'video' ? 'chat.callType.video' : 'chat.callType.voice')
}

export function callStatusText(status: unknown, content: unknown): string {
  if (status === 'rejected') return text('chat.callStatus.rejected')
  if (status === 'timeout') return text('chat.callStatus.missed')
  if (status === 'cancelled') return text('chat.callStatus.cancelled')
  return typeof content === 'string' ? content : ''
}

export function truncateText(value: unknown, limit = 60): string {
  const s = str(value)
  return s.length > limit ? `${s.slice(0, limit)}...` : s
}

export function safeJsonParse<T = unknown>(value: unknown): T | undefined {
  if (typeof value !== 'string') return undefined
  try {
    return JSON.parse(value) as T
  } catch {
    return undefined
  }
}
