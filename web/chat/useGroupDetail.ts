// The open group's detail (status, name, avatar, count, announcement, anonymous settings), its
// members, and the announcement shown once per publish time.
import { ref } from 'vue'
import type { Message } from '@/models/message'

type Rec = Record<string, unknown>

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export interface Announcement {
  content: string
  publishedAt: string
}

export interface GroupDetailState {
  status: string
  name: string
  avatar: string
  memberCount: number | null
  announcement: Announcement | null
  allowAnonymousChat: boolean
  allowAnonymousIdentityChange: boolean
}

export interface GroupDetailDeps {
  getGroupDetail(q: { conversationId?: string; groupId?: string }): Promise<{ success: boolean; data?: unknown }>
  getGroupMembers(groupId: string, q: { page: number; limit: number }): Promise<{ success: boolean; data?: unknown }>
  membersOf(data: unknown): Rec[]
  setGroupMembers(groupId: string, list: Rec[]): void
  writeConversation(conversationId: string, changes: Rec): void
  showAnnouncement(content: string): Promise<void>
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>
  now(): number
}

const EMPTY: GroupDetailState = {
  status: '',
  name: '',
  avatar: '',
  memberCount: null,
  announcement: null,
  allowAnonymousChat: false,
  allowAnonymousIdentityChange: true,
}

export const announcementKey = (groupId: string) => `announcement_read_${groupId}`

/** The detail reply as the page reads it. */
export function readGroupDetail(data: unknown): GroupDetailState {
  const d = isRec(data) ? (isRec(data.group) ? data.group : data) : {}
  const settings = isRec(d.settings) ? d.settings : {}
  const stats = isRec(d.stats) ? d.stats : {}
  const a = isRec(d.announcement) ? d.announcement : null
  let avatar = str(d.avatar).trim()
  if (avatar.length >= 2 && avatar.startsWith('`') && avatar.endsWith('`')) avatar = avatar.slice(1, -1).trim()
  const count = Number(d.memberCount ?? stats.memberCount)
  return {
    status: str(d.status),
    name: str(d.name).trim(),
    avatar,
    memberCount: Number.isFinite(count) && count > 0 ? count : null,
    announcement: a && a.isActive === true && str(a.content) ? { content: str(a.content), publishedAt: str(a.publishedAt) } : null,
    allowAnonymousChat: settings.allowAnonymousChat === true,
    allowAnonymousIdentityChange: settings.allowAnonymousIdentityChange !== false,
  }
}

export function useGroupDetail(deps: GroupDetailDeps) {
  const detail = ref<GroupDetailState>({ ...EMPTY })
  const loading = ref(false)
  let running: Promise<void> | null = null
  let dialogOpen = false
  let currentGroupId = ''

  async function maybeShowAnnouncement(groupId: string, a: Announcement | null): Promise<void> {
    if (!a || dialogOpen) return
    const seen = deps.storage.getItem(announcementKey(groupId))
    if (seen && a.publishedAt && seen === a.publishedAt) return
    dialogOpen = true
    try {
      await deps.showAnnouncement(a.content)
    } finally {
      dialogOpen = false
    }
    if (a.publishedAt) deps.storage.setItem(announcementKey(groupId), a.publishedAt)
  }

  function load(conversationId: string, groupId: string): Promise<void> {
    if (running) return running
    currentGroupId = groupId
    running = (async () => {
      loading.value = true
      try {
        const query: { conversationId: string; groupId?: string } = { conversationId }
        if (groupId && groupId !== conversationId) query.groupId = groupId
        const reply = await deps.getGroupDetail(query)
        if (!reply.success) {
          detail.value = { ...EMPTY }
          return
        }
        const next = readGroupDetail(reply.data)
        detail.value = next
        const changes: Rec = {}
        if (next.name) changes.name = next.name
        if (next.avatar) changes.avatar = next.avatar
        if (next.memberCount) changes.memberCount = next.memberCount
        if (Object.keys(changes).length) deps.writeConversation(conversationId, changes)
        void loadMembers(groupId)
        void maybeShowAnnouncement(groupId, next.announcement)
      } catch (e) {
        console.warn('[chat] group detail failed', e)
        detail.value = { ...EMPTY }
      } finally {
        loading.value = false
        running = null
      }
    })()
    return running
  }

  async function loadMembers(groupId: string): Promise<void> {
    if (!groupId) return
    try {
      const reply = await deps.getGroupMembers(groupId, { page: 1, limit: 500 })
      const list = reply.success ? deps.membersOf(reply.data) : []
      if (list.length) deps.setGroupMembers(groupId, list)
    } catch {
      // Members are optional for the page.
    }
  }

  /** A new system message of the open group: an announcement edit shows the new one again. */
  function onSystemMessage(m: Message, groupId: string): void {
    if (m.messageType !== 'system' || !groupId) return
    let content: unknown = m.content
    if (typeof content === 'string') {
      try {
        content = JSON.parse(content)
      } catch {
        return
      }
    }
    const system = isRec(content) && isRec(content.system) ? content.system : null
    if (!system || system.action !== 'group_update') return
    const data = isRec(system.data) ? system.data : {}
    if (data.field !== 'announcement') return
    const text = str(data.newValue ?? data.content ?? data.announcement).trim()
    const active = data.isActive !== false && !!text
    deps.storage.removeItem(announcementKey(groupId))
    if (!active) {
      detail.value = { ...detail.value, announcement: null }
      return
    }
    const publishedAt = str(data.publishedAt) || new Date(deps.now()).toISOString()
    const a = { content: text, publishedAt }
    detail.value = { ...detail.value, announcement: a }
    void maybeShowAnnouncement(groupId, a)
  }

  function reset(): void {
    detail.value = { ...EMPTY }
    currentGroupId = ''
  }

  return { detail, loading, load, onSystemMessage, reset, currentGroupId: () => currentGroupId }
}
