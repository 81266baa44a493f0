// The road of one pushed message, in order: find its conversation, drop what must not be shown,
// store it, acknowledge delivery, create or update its conversation, count it as unread, decide
// whether to announce it, and refresh the list. A step that drops the message ends the road; a
// failing step after the message is stored is logged and the rest still run.
import type { Conversation } from '@/models/conversation'
import {
  type Message,
  buildSenderBlock,
  deriveReplyTo,
  isPlainObject,
  messageImageUrl,
  messageVideoUrl,
  normalizeMessage,
  timeOf,
  toMillis,
} from '@/models/message'
import { customerServiceSource, type CustomerServiceSource } from '../customerServiceSource'
import type { MessageStore } from '../messageStore'
import {
  conversationFromMessage,
  isCustomerServiceTraffic,
  isForRemovedGroup,
  isOwnEcho,
  messageIdOf,
  payloadOf,
  resolveConversation,
  senderIdOf,
} from '../store/incoming'
import { isMentioned, notificationBody, shouldNotify } from '../store/notify'
import { messageStoreServices } from '../store/services'
import type { ListenerServices } from './services'

type NotifyChoice = Awaited<ReturnType<ListenerServices['notifySettings']>>

type Rec = Record<string, unknown>

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '')

const ANNOUNCEMENT_MAX = 60
const VIBRATION = [100, 50, 100]

// A step that answers at once is not waited for: the road of a backlog's message then runs through
// in its slice, instead of waiting a turn of the microtask queue at every step (which cost more
// than the steps, and ran after the slice had handed back its time).
function step(name: string, run: () => void | Promise<void>): void | Promise<void> {
  try {
    const done = run()
    if (isPending(done)) return done.catch((e) => console.warn(`[messages] new message: ${name} failed`, e))
  } catch (e) {
    console.warn(`[messages] new message: ${name} failed`, e)
  }
}

function isPending<T>(v: T | Promise<T>): v is Promise<T> {
  return !!v && typeof (v as { then?: unknown }).then === 'function'
}

// Conversations being created from a pushed message, per store: a burst's later messages wait for
// the first one's creation instead of creating the conversation again (which would reset the
// unread count the earlier messages raised).
const creations = new WeakMap<object, Map<string, Promise<void>>>()

function createOnce(store: MessageStore, conversationId: string, create: () => Promise<void>): Promise<void> {
  let running = creations.get(store)
  if (!running) creations.set(store, (running = new Map()))
  const held = running.get(conversationId)
  if (held) return held
  const map = running
  const done = create().finally(() => map.delete(conversationId))
  map.set(conversationId, done)
  return done
}

function systemBlock(content: unknown): Rec | null {
  return isPlainObject(content) && isPlainObject(content.system) ? content.system : null
}

/** The message record of a pushed frame. */
export function buildIncomingMessage(p: Rec, conversationId: string, groupId: string, svc: ListenerServices): Message {
  let content = p.content
  const declared = text(p.messageType) || text(p.type)
  if (declared === 'system' && typeof content === 'string') {
    try {
      content = JSON.parse(content)
    } catch (e) {
      console.warn('[messages] system message content is not JSON', e)
    }
  }
  const normalized = normalizeMessage({ ...p, content, fileUrl: p.fileUrl ?? (isPlainObject(p.metadata) ? p.metadata.fileUrl : undefined) })
  const senderId = senderIdOf(p)
  const media = { messageType: normalized.messageType, content: normalized.content, metadata: normalized.metadata, imageUrl: p.imageUrl, videoUrl: p.videoUrl }
  const message: Message = {
    id: messageIdOf(p),
    conversationId,
    senderId,
    content: normalized.content,
    messageType: normalized.messageType,
    status: text(p.status) || 'sent',
    timestamp: toMillis(p.timestamp ?? p.createdAt) ?? new Date(svc.now()).toISOString(),
    sender: isPlainObject(p.sender) ? svc.pushedSender({ ...p, senderId }, groupId || undefined) : buildSenderBlock(undefined, senderId),
    readBy: Array.isArray(p.readBy) ? p.readBy : [],
    metadata: normalized.metadata,
  }
  if (typeof p.senderType === 'string') message.senderType = p.senderType
  const replyTo = deriveReplyTo(p, normalized.metadata)
  if (replyTo) message.replyTo = replyTo
  const imageUrl = messageImageUrl(media)
  if (imageUrl) message.imageUrl = imageUrl
  const videoUrl = messageVideoUrl(media)
  if (videoUrl) message.videoUrl = videoUrl
  if (isPlainObject(p.realSender)) message.realSender = p.realSender as Message['realSender']
  return message
}

function announcementBanner(p: Rec, message: Message, svc: ListenerServices): void {
  const system = systemBlock(message.content)
  if (!system || system.action !== 'group_update') return
  const data = isPlainObject(system.data) ? system.data : {}
  if (data.field !== 'announcement') return
  const raw = text(data.announcement ?? data.value ?? data.newValue).trim()
  const body = raw ? Array.from(raw).slice(0, ANNOUNCEMENT_MAX).join('') : '群公告已更新'
  const groupId = text(p.groupId) || text(data.groupId) || text(data.targetId)
  svc.banner({
    type: 'info',
    title: '新群公告',
    message: body,
    duration: 6000,
    actions: groupId ? [{ key: 'view', label: '查看', primary: true }] : [],
    onAction: (key, hide) => {
      if (key !== 'view') return
      hide()
      svc.navigate(`/group-detail/${encodeURIComponent(groupId)}`)
    },
  })
}

function applyVisitorTags(store: MessageStore, system: Rec, svc: ListenerServices): void {
  const data = isPlainObject(system.data) ? system.data : system
  const visitorId = text(data.visitorId)
  if (!visitorId || !Array.isArray(data.tags)) return
  const tags = data.tags.map((t) => text(t).trim()).filter(Boolean)
  for (const c of store.conversations) {
    const cs = isPlainObject(c.customerService) ? c.customerService : null
    if (!cs || text(cs.visitorId) !== visitorId) continue
    void store.updateConversation(c.id, { visitorTags: tags })
    svc.updateConversationDetails(c.id, { visitorTags: tags })
  }
}

/** The visitor conversation a customer-service message creates. */
function visitorConversation(p: Rec, message: Message, conversationId: string, svc: ListenerServices): Conversation {
  const cs = isPlainObject(p.cs) ? p.cs : {}
  const system = systemBlock(message.content)
  const action = text(system?.action) || text(cs.action)
  const data = isPlainObject(system?.data) ? (system?.data as Rec) : {}
  const statusByAction: Record<string, string> = { cs_closed: 'closed', cs_assigned: 'active', cs_transferred: 'active', cs_reopened: 'reopened' }
  const status = text(cs.status) || statusByAction[action] || 'pending'
  const time = toMillis(message.timestamp)
  const visitorId = text(cs.visitorId)
  return {
    id: conversationId,
    conversationType: 'cs_visitor',
    type: 'cs_visitor',
    name: text(message.sender?.name) || svc.t('pages.messages.csVisitorTag'),
    avatar: text(message.sender?.avatar),
    unreadCount: 0,
    unreadMentionCount: 0,
    hasUnreadMention: false,
    lastMessage: messageStoreServices().messagePreview(message),
    lastMessageTime: time ?? svc.now(),
    lastActiveTime: svc.now(),
    isPinned: false,
    isMuted: false,
    targetId: visitorId || conversationId,
    groupId: visitorId || conversationId,
    customerService: {
      domainId: text(cs.domainId) || null,
      siteId: text(cs.siteId) || null,
      visitorId: visitorId || null,
      currentAgentId: action === 'cs_assigned' ? text(data.agentId) || null : null,
      status,
      openedAt: time !== undefined ? new Date(typeof time === 'number' ? time : Date.parse(String(time))).toISOString() : new Date(svc.now()).toISOString(),
      claimedAt: null,
      closedAt: null,
      transferCount: 0,
    },
    visitorTags: [],
  } as unknown as Conversation
}

/** Moves an existing visitor conversation's service status along the pushed action. */
function moveVisitorStatus(store: MessageStore, conversation: Conversation, p: Rec, message: Message, svc: ListenerServices): void {
  const cs = isPlainObject(p.cs) ? p.cs : {}
  let block: Rec = isPlainObject(conversation.customerService) ? { ...conversation.customerService } : {}
  if (cs.broadcast === 'pending' && block.status === 'closed') {
    block = { ...block, status: 'pending', currentAgentId: null, closedAt: null }
  }
  const system = systemBlock(message.content)
  const action = text(cs.action) || text(system?.action)
  const data = isPlainObject(system?.data) ? (system?.data as Rec) : {}
  const nowIso = new Date(svc.now()).toISOString()
  const current = block.currentAgentId ?? null
  if (cs.broadcast === 'lifecycle' || ['cs_assigned', 'cs_transferred', 'cs_closed', 'cs_reopened'].includes(action)) {
    if (action === 'cs_assigned') {
      block = { ...block, status: 'active', currentAgentId: text(data.agentId) || text(cs.currentAgentId) || current, claimedAt: nowIso, closedAt: null }
    } else if (action === 'cs_transferred') {
      const count = typeof block.transferCount === 'number' ? block.transferCount : 0
      block = { ...block, status: 'active', currentAgentId: text(data.toAgentId) || text(cs.currentAgentId) || current, transferCount: count + 1, closedAt: null }
    } else if (action === 'cs_closed') {
      block = { ...block, status: 'closed', closedAt: nowIso, currentAgentId: null }
    } else if (action === 'cs_reopened') {
      const pending = cs.status === 'pending'
      block = { ...block, status: pending ? 'pending' : 'reopened', currentAgentId: text(cs.currentAgentId) || (pending ? null : current), closedAt: null }
    }
  }
  void store.updateConversation(conversation.id, { customerService: block })
}

/** The customer-service area's state, or null when it cannot be read (the traffic then passes). */
function readCsArea(): { activeDomainId: string | null; modeOn: boolean; source: CustomerServiceSource } | null {
  const source = customerServiceSource()
  if (!source) return null
  try {
    return { activeDomainId: source.activeDomainId(), modeOn: source.modeOn(), source }
  } catch {
    return null
  }
}

/** The agent's listed entry replaces what the pushed frame could tell of a new visitor chat. */
async function refineVisitorConversation(
  store: MessageStore,
  p: Rec,
  conversationId: string,
  area: ReturnType<typeof readCsArea>,
  svc: ListenerServices,
): Promise<void> {
  const domain = area?.activeDomainId || text((isPlainObject(p.cs) ? p.cs : {}).domainId)
  if (!area || !domain) return
  try {
    const item = await area.source.visitorItem(domain, conversationId)
    if (!item) return
    const block = isPlainObject(item.customerService) ? item.customerService : {}
    const tags = Array.isArray(item.visitorTags) ? item.visitorTags : Array.isArray(block.visitorTags) ? block.visitorTags : []
    const changes = {
      conversationType: 'cs_visitor',
      type: 'cs_visitor',
      name: text(item.name) || svc.t('pages.messages.csVisitorTag'),
      avatar: text(item.avatar),
      isPinned: item.isPinned === true,
      targetId: text(block.visitorId) || text(item.id),
      customerService: block,
      visitorTags: tags,
    } as unknown as Partial<Conversation>
    await store.updateConversation(conversationId, changes)
  } catch (e) {
    console.warn('[messages] visitor chat refresh failed', e)
  }
}

export async function handleNewMessage(event: unknown, store: MessageStore, svc: ListenerServices): Promise<void> {
  const p = payloadOf(event)
  const userId = svc.currentUserId() ?? ''
  const cs = isCustomerServiceTraffic(p)

  // 1. Visitor traffic of a domain other than the one the agent receives in is not theirs.
  const csArea = cs ? readCsArea() : null
  if (csArea) {
    const domain = text((isPlainObject(p.cs) ? p.cs : {}).domainId)
    if (domain && domain !== (csArea.activeDomainId ?? '')) return
  }

  // 2, 3. The conversation; a removed group's messages are dropped.
  const road = store.incoming
  const resolved = resolveConversation(p, store.conversations, cs, road.findConversation)
  if (!resolved) return
  if (isForRemovedGroup(resolved)) return
  const conversationId = resolved.conversationId

  // 4. The service's copy of a send this device is still completing.
  const held = { has: (id: string) => road.hasMessage(conversationId, id) }
  if (isOwnEcho(p, userId, road.clientMsgIdsInFlight(), held)) return

  // 5. The blacklist (the dispatch already filters; this catches senders blocked meanwhile).
  const senderId = senderIdOf(p)
  const messageId = messageIdOf(p)
  const base = messageStoreServices()
  if (senderId && senderId !== userId && base.isBlacklisted(senderId)) {
    base.securityLog('blocked:message:incoming', { targetUserId: senderId, conversationId, messageId })
    return
  }

  // 6, 8. The record.
  const message = buildIncomingMessage(p, conversationId, resolved.isGroup ? resolved.groupId : '', svc)

  // 7. Customer-service bookkeeping messages end here.
  const system = systemBlock(message.content)
  if (cs && system?.action === 'cs_label_change') {
    applyVisitorTags(store, system, svc)
    return
  }
  if (cs && system?.action === 'cs_remark_change') return

  // A one-to-one message that would create a conversation without knowing its peer is dropped
  // before it is stored.
  if (!resolved.conversation && !cs && !resolved.isGroup && !text(p.receiverId)) return

  const own = senderId !== '' && senderId === userId
  const alreadyHeld = messageId !== '' && held.has(messageId)

  road.receiveIncoming(conversationId, message)
  let waiting = step('media prefetch', () => svc.prefetchMedia(message))
  if (waiting) await waiting

  // 9. Delivery acknowledgement.
  if (message.id && senderId) {
    waiting = step('delivery acknowledgement', () =>
      svc.bus.sendMessage('message.delivered', { data: { messageId: message.id, conversationId, senderId } }),
    )
    if (waiting) await waiting
  }

  const isCurrent = store.currentConversation?.id === conversationId

  // 10. A new announcement in the open group.
  if (isCurrent) {
    waiting = step('announcement banner', () => announcementBanner(p, message, svc))
    if (waiting) await waiting
  }

  // 11, 12. The conversation.
  if (!road.findConversation(conversationId)) {
    await step('conversation creation', () =>
      createOnce(store, conversationId, async () => {
        if (cs) {
          await store.addConversation(visitorConversation(p, message, conversationId, svc), true)
          void refineVisitorConversation(store, p, conversationId, csArea, svc)
          return
        }
        const created = conversationFromMessage(p, {
          conversationId,
          isGroup: resolved.isGroup,
          groupId: resolved.groupId,
          userId,
          senderId,
          senderName: text(message.sender?.name),
          senderAvatar: text(message.sender?.avatar),
          preview: base.messagePreview(message),
          lastMessageTime: toMillis(message.timestamp) ?? svc.now(),
          now: svc.now(),
          newConversationName: svc.t('pages.messages.newConversation'),
        })
        if (created) await store.addConversation(created as unknown as Conversation, true)
      }),
    )
  } else if (cs) {
    const held = road.findConversation(conversationId)
    if (held) {
      waiting = step('visitor status', () => moveVisitorStatus(store, held, p, message, svc))
      if (waiting) await waiting
    }
  }

  // 13. A lifecycle broadcast only moves the status; other visitor traffic counts in the mode.
  if (cs && ((isPlainObject(p.cs) && p.cs.broadcast === 'lifecycle') || !csArea?.modeOn)) {
    store.sortConversations()
    return
  }

  // 14 - 17. Only new messages from others count and are announced.
  if (!own && !alreadyHeld) {
    const mentioned = isMentioned(message.metadata, userId)
    waiting = step('unread count', () => road.countIncoming(conversationId, mentioned ? { messageId: message.id } : null, timeOf(message.timestamp) || undefined))
    if (waiting) await waiting

    let notify = false
    let settings: NotifyChoice | null = null
    const decide = (held: NotifyChoice): void => {
      settings = held
      notify = shouldNotify({
        userId,
        senderId,
        conversation: road.findConversation(conversationId) ?? null,
        mentioned,
        settings: held,
        minuteOfDay: svc.minuteOfDay(),
      })
    }
    waiting = step('notify decision', () => {
      const held = svc.notifySettings()
      return isPending(held) ? held.then(decide) : decide(held)
    })
    if (waiting) await waiting

    if (notify && (settings as NotifyChoice | null)?.sound !== false) {
      waiting = step('sound', () => {
        svc.playMessageSound(VIBRATION)
      })
      if (waiting) await waiting
    }

    if (notify) {
      const announce = (focused: boolean | null): void => {
        const inView = !svc.documentHidden() && isCurrent && focused !== false
        if (inView) return
        const conversation = road.findConversation(conversationId)
        const name = conversation?.name || svc.t('pages.messages.newMessage')
        svc.showNotification({
          title: mentioned ? `${name} @了你` : name,
          body: notificationBody(message, mentioned),
          icon: conversation?.avatar || undefined,
          tag: conversationId,
          data: { conversationId, messageId: message.id },
        })
      }
      waiting = step('system notification', () => {
        // The window's focus only matters for the open conversation of a visible page.
        if (svc.documentHidden() || !isCurrent) return announce(null)
        let focused: boolean | null | Promise<boolean | null>
        try {
          focused = svc.windowFocused()
        } catch {
          focused = true
        }
        return isPending(focused) ? focused.catch(() => true).then(announce) : announce(focused)
      })
      if (waiting) await waiting
    }
  }

  // 18 - 20. Preview, title and order.
  waiting = step('preview', () => {
    const changes: Partial<Conversation> = {
      lastMessage: base.messagePreview(message),
      lastMessageType: message.messageType,
      lastMessageTime: toMillis(message.timestamp) ?? svc.now(),
      lastActiveTime: svc.now(),
    }
    if (message.messageType === 'system') changes.lastMessageRaw = { content: message.content, system: system ?? undefined, messageType: 'system' }
    road.settleIncoming(conversationId, changes)
  })
  if (waiting) await waiting
  if (svc.documentHidden() && !own && !alreadyHeld) {
    waiting = step('title blink', () => svc.blinkTitle())
    if (waiting) await waiting
  }
}
