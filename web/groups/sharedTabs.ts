// The media, files and links tabs of the group information: pages of 30 from the message
// history with the tab's types, filtered again here; a page that brings nothing of the tab's
// types reads on at once, up to page 6.
import { messageAPI } from '@/messaging'

type Rec = Record<string, unknown>
export type SharedTab = 'media' | 'files' | 'links'

export const TAB_TYPES: Record<SharedTab, string[]> = {
  media: ['image', 'video'],
  files: ['file', 'audio', 'music'],
  links: ['link-preview'],
}
const PAGE_SIZE = 30
const LAST_PAGE = 6

export interface SharedPage {
  items: Rec[]
  page: number
  hasMore: boolean
}

type History = Pick<typeof messageAPI, 'getMessageHistory'>

export async function loadSharedPage(conversationId: string, tab: SharedTab, startPage: number, api: History = messageAPI): Promise<SharedPage> {
  const types = TAB_TYPES[tab]
  let page = startPage
  for (;;) {
    const reply = await api.getMessageHistory(conversationId, page, PAGE_SIZE, types)
    if (!reply.success) return { items: [], page, hasMore: false }
    const data = reply.data ?? {}
    const list = (Array.isArray(data.messages) ? data.messages : Array.isArray(data.list) ? data.list : []) as Rec[]
    const items = list.filter((m) => types.includes(String(m.messageType ?? m.type ?? '')))
    const p = (data.pagination ?? {}) as Rec
    const pages = Number(p.pages ?? p.totalPages)
    const hasMore = Number.isFinite(pages) && pages > 0 ? Number(p.page ?? page) < pages : list.length >= PAGE_SIZE
    if (items.length || !hasMore || page >= LAST_PAGE) return { items, page, hasMore: hasMore && page < LAST_PAGE }
    page++
  }
}

/** Only http(s) addresses open from the links tab. */
export function safeLink(url: unknown): string | null {
  if (typeof url !== 'string') return null
  try {
    const u = new URL(url)
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null
  } catch {
    return null
  }
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')
const rec = (v: unknown): Rec => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Rec) : {})

export interface MediaView {
  thumb: string
  video: boolean
}
export interface FileView {
  name: string
  size: number
}
export interface LinkView {
  url: string
  title: string
  image: string
}

/** A picture or video message as a thumbnail: its small picture, else the picture itself. */
export function mediaView(m: Rec): MediaView {
  const meta = rec(m.metadata)
  const video = String(m.messageType ?? m.type ?? '') === 'video'
  const content = text(m.content)
  const own = video ? [m.videoUrl, meta.fileUrl, meta.videoUrl] : [m.imageUrl, meta.imageUrl, meta.fileUrl, meta.originalImageUrl]
  const thumb = [meta.thumbnailUrl, meta.thumbnail, meta.posterUrl, ...own].map(text).find(Boolean) || (/^(https?:|\/)/.test(content) ? content : '')
  return { thumb, video }
}

/** A file row: the content's file name, else the metadata's, else a title, else "File". */
export function fileView(m: Rec): FileView {
  const meta = rec(m.metadata)
  const content = rec(m.content)
  const name = [content.fileName, meta.fileName, meta.title, m.title].map(text).find(Boolean) || 'File'
  const size = [meta.fileSize, meta.size, content.fileSize, content.size].map(Number).find((n) => Number.isFinite(n) && n > 0) ?? 0
  return { name, size }
}

/** A link row: the preview's address (else the message text), title (else the host) and picture. */
export function linkView(m: Rec): LinkView {
  const meta = rec(m.metadata)
  const preview = rec(meta.linkPreview ?? meta.preview)
  const url = text(preview.url) || text(m.content)
  let host = ''
  try {
    host = new URL(url).host
  } catch {
    host = ''
  }
  return { url, title: text(preview.title) || host || url, image: text(preview.image) }
}
