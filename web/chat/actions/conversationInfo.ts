// Loading the open conversation from the service: dissolved groups and removed members leave the
// page, a deleted peer is named, and the record goes into both stores with the user's role kept.
import { mergeCsBlocks } from '@/support'
import type { Conversation } from '@/models/conversation'
import { conversationAPI } from '@/messaging'
import type { ActionDeps } from './deps'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const DELETED_PEER = /已注销|deactivated|cannot be contacted/i
/** After a load, the same id may load again this long after the route moved on. */
const FORGET_MS = 1_000

function participantId(p: Rec): string {
  const u = p.userId
  if (isRec(u)) return str(u._id ?? u.id)
  return str(u ?? (isRec(p.user) ? p.user._id ?? p.user.id : ''))
}

/** The conversation record built from `getConversation`'s reply. */
export function conversationRecordFrom(data: Rec, stored: { list?: Conversation; detail?: Rec }, now: number): Conversation & Rec {
  const group = isRec(data.groupInfo) ? data.groupInfo : undefined
  const serverType = str(data.type)
  const conversationType = serverType === 'private' ? 'user' : serverType === 'cs_visitor' ? 'cs_visitor' : 'group'
  const storedUnread = stored.list?.unreadCount === 0 || stored.detail?.unreadCount === 0
  const groupId = str(data.groupId) || str(group?.groupId)
  const record: Conversation & Rec = {
    id: str(data.conversationId) || str(data.id),
    conversationType,
    type: serverType,
    status: str(data.status) || 'active',
    name: str(data.name) || str(group?.groupName) || stored.list?.name || str(stored.detail?.name),
    avatar: str(data.avatar) || str(group?.groupAvatar) || stored.list?.avatar || str(stored.detail?.avatar),
    nickname: str(data.nickname),
    remark: str(data.remark) || stored.list?.remark || '',
    online: data.onlineStatus === 'online',
    lastMessage: str(data.preview),
    lastMessageTime: (data.lastActiveAt as number | string | undefined) ?? now,
    lastActiveTime: typeof data.lastActiveAt === 'number' ? data.lastActiveAt : now,
    unreadCount: storedUnread ? 0 : Number(data.unreadCount) || 0,
    unreadMentionCount: Number(data.unreadMentionCount) || 0,
    hasUnreadMention: Number(data.unreadMentionCount) > 0,
    memberCount: Number(data.participantCount) || 0,
    isPinned: data.isPinned === true,
    isMuted: data.isMuted === true,
    targetId: str(data.targetId) || (conversationType === 'group' ? groupId : ''),
    groupId,
    groupType: data.groupType === 'enterprise' || data.groupType === 'department' ? data.groupType : 'normal',
    enterpriseId: data.enterpriseId ? str(data.enterpriseId) : null,
    selfIsActive: true,
    removedFromConversation: false,
    targetUserStatus: data.targetUserStatus ?? null,
    isBot: data.isBot === true,
    bot: data.bot ?? null,
  }
  if (group) record.groupInfo = group
  if (Array.isArray(data.groupBotCommands)) record.groupBotCommands = data.groupBotCommands
  if (data.userSettings !== undefined) record.userSettings = data.userSettings
  if (Array.isArray(data.participants)) record.participants = data.participants as Conversation['participants']
  if (data.lastActiveTime !== undefined) record.lastActiveTime = Number(data.lastActiveTime) || record.lastActiveTime
  // The user's place in a group decides who may clear it for everyone.
  const role = str(data.userRole) || str(data.role)
  if (role) record.userRole = role
  if (conversationType === 'cs_visitor') {
    const mine = isRec(stored.detail?.customerService) ? stored.detail.customerService : {}
    const theirs = isRec(data.customerService) ? data.customerService : {}
    // The block of the later state wins, so a stale copy never undoes a claim or a close.
    record.customerService = mergeCsBlocks(mine, theirs) ?? {}
  }
  return record
}

export interface ConversationInfoLoader {
  load(conversationId: string): Promise<void>
  loading(): boolean
}

export function createConversationInfoLoader(deps: ActionDeps): ConversationInfoLoader {
  let running = false
  let lastLoaded = ''
  let forgetTimer: ReturnType<typeof setTimeout> | null = null

  async function leave(id: string, key: string): Promise<void> {
    deps.toast.warning(deps.t(key))
    deps.conversationStore.removeConversation(id)
    deps.messageStore.deleteConversation(id)
    await deps.router.replace('/messages')
  }

  async function load(conversationId: string): Promise<void> {
    if (!conversationId || running) return
    const detail = deps.conversationStore.getConversationById(conversationId)
    if (detail && detail.targetId) return
    if (lastLoaded === conversationId) return
    running = true
    try {
      const reply = await conversationAPI.getConversation(conversationId, { includeGroupBotCommands: true })
      if (!reply.success || !isRec(reply.data)) {
        if (DELETED_PEER.test(reply.message ?? '')) deps.toast.error(deps.t('message.errors.targetUserDeleted'))
        await deps.router.replace('/messages')
        return
      }
      const data = reply.data
      if (data.status === 'dissolved') return await leave(conversationId, 'chat.toast.groupDismissed')
      const me = deps.currentUserId()
      if (data.type === 'group' && Array.isArray(data.participants) && me) {
        const own = data.participants.find((p): p is Rec => isRec(p) && participantId(p) === me)
        if (own && own.isActive === false) return await leave(conversationId, 'chat.toast.removedFromGroup')
      }
      const list = deps.messageStore.conversations.find((c) => c.id === conversationId)
      const record = conversationRecordFrom(data, { list, detail }, deps.now())
      deps.conversationStore.addOrUpdateConversation(record)
      await deps.messageStore.addConversation(record)
    } catch (e) {
      console.warn('[chat] conversation not loaded', e)
    } finally {
      running = false
      lastLoaded = conversationId
      if (forgetTimer) clearTimeout(forgetTimer)
      const path = deps.router.currentPath?.()
      forgetTimer = setTimeout(() => {
        forgetTimer = null
        if (deps.router.currentPath?.() !== path || path === undefined) lastLoaded = ''
      }, FORGET_MS)
    }
  }

  return { load, loading: () => running }
}
