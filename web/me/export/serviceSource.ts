// The export's reads from the service: conversations and favourites paged to the end, history
// pages of 100. A failed reply throws its message.
import { favoriteAPI } from '@/chat'
import { conversationAPI, messageAPI } from '@/messaging'
import type { ExportSource } from './chatPackage'

type Rec = Record<string, unknown>
const PAGE = 100

export const serviceExportSource: ExportSource = {
  async conversations(page) {
    const r = await conversationAPI.getConversations({ page, limit: PAGE, skipBrowsingHistory: true })
    if (!r.success) throw new Error(r.message || '导出失败')
    const list = (r.data?.conversations ?? r.data?.list ?? []) as Rec[]
    const ids = list.map((c) => c.conversationId ?? c.id).filter((id): id is string => typeof id === 'string' && id !== '')
    const pages = Number((r.data?.pagination as Rec | undefined)?.pages)
    return { ids, more: Number.isFinite(pages) ? page < pages : list.length >= PAGE }
  },
  async history(id, page) {
    const r = await messageAPI.getMessageHistory(id, page, PAGE)
    if (!r.success) throw new Error(r.message || '导出失败')
    const messages = (r.data?.messages ?? r.data?.list ?? []) as Rec[]
    const hasMore = (r.data?.pagination as Rec | undefined)?.hasMore ?? r.data?.hasMore
    return { messages, more: hasMore !== false && messages.length >= PAGE }
  },
  async favorites(page) {
    const r = await favoriteAPI.getFavorites({ page, limit: PAGE })
    if (!r.success) throw new Error(r.message || '导出失败')
    return { list: (r.data?.list ?? []) as unknown as Rec[], more: r.data?.hasMore === true }
  },
}
