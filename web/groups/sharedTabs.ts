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
