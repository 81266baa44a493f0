// Cards and shares in the conversation: opening a shared article or moment, a contact card's
// person (chat, add friend, temporary chat), and sending a friend's card.
import { reactive, ref, type Ref } from 'vue'
import { buildChatRoute, conversationAPI, getFriendDisplayName } from '@/messaging'
import type { Message } from '@/models/message'
import { resolveDeps, type ActionDeps } from './deps'
import { chooseBetween, type TwoChoiceOptions } from './forwardModeDialog'
import { chatActionServices } from './services'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export const CARD_TAP_MS = 300
export const CARD_TAP_SLOP_PX = 10

export interface CardData extends Rec {
  type: 'friend' | 'enterprise'
  userId?: string
  userName?: string
}

/** The card record of a card message; null when its content is not one. */
export function parseCardData(message: Pick<Message, 'content'>): CardData | null {
  let raw: unknown = message.content
  if (typeof raw === 'string') {
    try {
      raw = JSON.parse(raw)
    } catch {
      return null
    }
  }
  if (!isRec(raw)) return null
  const type = raw.type === 'friend' || raw.type === 'enterprise' ? raw.type : raw.enterpriseName ? 'enterprise' : 'friend'
  return { ...raw, type, userId: str(raw.userId) || undefined, userName: str(raw.userName) || undefined } as CardData
}

export type ShareTarget = { kind: 'route'; path: string } | { kind: 'external'; url: string } | { kind: 'none'; notice: string }

function shareRecord(message: Message): Rec {
  let content: unknown = message.content
  if (typeof content === 'string') {
    try {
      content = JSON.parse(content)
    } catch {
      content = {}
    }
  }
  return { ...(isRec(content) ? content : {}), ...(isRec(message.metadata) ? message.metadata : {}) }
}

/** Where a share message leads. Only http(s) addresses leave the app. */
export function shareTarget(message: Message): ShareTarget {
  const s = shareRecord(message)
  const kind = str(s.shareType) || str(s.type)
  if (kind === 'moment') {
    const id = str(s.momentId)
    return id ? { kind: 'route', path: `/moments/${encodeURIComponent(id)}` } : { kind: 'none', notice: '无法打开该动态' }
  }
  const articleId = str(s.articleId)
  if (articleId) return { kind: 'route', path: `/article/${encodeURIComponent(articleId)}` }
  const url = str(s.url).trim()
  if (/^https?:\/\//i.test(url)) {
    try {
      const parsed = new URL(url)
      const m = /\/article\/([^/?#]+)/.exec(parsed.pathname)
      if (m) return { kind: 'route', path: `/article/${m[1]}` }
      return { kind: 'external', url: parsed.href }
    } catch {
      return { kind: 'none', notice: '无法打开该文章' }
    }
  }
  return { kind: 'none', notice: '无法打开该文章' }
}

export interface CardActionsOptions {
  conversationId: Ref<string>
  isGroup: Ref<boolean>
  groupId: Ref<string>
  /** Asks what to do with a stranger's card; the default is a two-button dialog. */
  chooseCardAction?: (o: TwoChoiceOptions) => Promise<'primary' | 'secondary' | null>
  deps?: Partial<ActionDeps>
}

export function useCardActions(opts: CardActionsOptions) {
  const deps = resolveDeps(opts.deps)
  const { t, toast, router, messageStore } = deps

  const friends = ref<Rec[]>([])
  const showCardSelect = ref(false)
  const cardAction = reactive<{ visible: boolean; card: CardData | null }>({ visible: false, card: null })

  async function loadFriends(): Promise<boolean> {
    if (friends.value.length) return true
    const reply = await chatActionServices().getContacts()
    if (!reply.success) return false
    const data = isRec(reply.data) ? reply.data : {}
    friends.value = Array.isArray(data.friends) ? data.friends.filter(isRec) : []
    return true
  }

  function openShareCard(message: Message): void {
    const target = shareTarget(message)
    if (target.kind === 'route') void router.push(target.path)
    else if (target.kind === 'external') window.open(target.url, '_blank', 'noopener,noreferrer')
    else toast.warning(target.notice)
  }

  // A card is pressed by a click, or by a short touch that hardly moved.
  let touch: { at: number; y: number } | null = null
  function handleCardTouchStart(event: TouchEvent): void {
    const p = event.touches[0]
    touch = p ? { at: deps.now(), y: p.clientY } : null
  }
  function handleCardTouchEnd(event: TouchEvent, message: Message): void {
    const start = touch
    touch = null
    const p = event.changedTouches?.[0]
    if (!start || !p) return
    if (deps.now() - start.at < CARD_TAP_MS && Math.abs(p.clientY - start.y) < CARD_TAP_SLOP_PX) {
      event.preventDefault?.()
      void handleCardClick(message)
    }
  }

  async function openChatWith(userId: string, name: string): Promise<void> {
    const reply = await conversationAPI.createPrivateConversation(userId)
    const data = isRec(reply.data) ? reply.data : {}
    const id = str(data.conversationId) || str(data.id) || str(data._id)
    if (!reply.success) return void toast.error('创建会话失败')
    if (!id) return void toast.error('创建会话失败：未返回会话ID')
    await router.push(buildChatRoute(id, { name, targetId: userId }))
  }

  async function handleCardClick(message: Message): Promise<void> {
    const card = parseCardData(message)
    if (!card) return void toast.error('名片数据格式错误')
    if (card.type === 'enterprise') {
      if (!card.userId) return void toast.warning('名片信息不完整')
      if (opts.isGroup.value && opts.groupId.value) return void router.push(`/group-member/${encodeURIComponent(opts.groupId.value)}/${encodeURIComponent(card.userId)}`)
      return void router.push(`/contact/${encodeURIComponent(card.userId)}`)
    }
    if (card.type !== 'friend') return void toast.warning('不支持的名片类型')
    if (!card.userId) return void toast.warning('名片信息不完整')
    await loadFriends()
    if (card.userId === deps.currentUserId()) return void toast.info('这是您自己的名片')
    if (friends.value.some((f) => str(f.userId) === card.userId || str(f.id) === card.userId)) {
      return openChatWith(card.userId, card.userName ?? '')
    }
    cardAction.card = card
    cardAction.visible = true
    const choice = await (opts.chooseCardAction ?? chooseBetween)({
      title: t('chat.menu.selectAction'),
      message: t('chat.menu.notFriendYet', { name: card.userName ?? '' }),
      primary: t('chat.menu.applyFriend'),
      secondary: t('chat.menu.tempChat'),
    })
    if (choice === 'primary') return handleCardActionConfirm()
    if (choice === 'secondary') return handleCardActionCancel()
    cardAction.visible = false
    cardAction.card = null
  }

  async function handleCardActionConfirm(): Promise<void> {
    const card = cardAction.card
    cardAction.visible = false
    if (!card?.userId) return
    const text = await deps.dialogs.prompt({ title: t('chat.menu.addFriendTitle'), placeholder: t('chat.menu.addFriendPlaceholder'), maxlength: 200, rows: 3, allowEmpty: true })
    if (text === null) return
    return handleAddFriendConfirm(text)
  }

  async function handleAddFriendConfirm(text: string): Promise<void> {
    const card = cardAction.card
    if (!card?.userId) return
    const body: Rec = { friendId: card.userId, source: opts.isGroup.value ? 'group' : 'card' }
    const message = text.trim()
    if (message) body.requestMessage = message
    if (opts.isGroup.value && opts.groupId.value) body.groupId = opts.groupId.value
    try {
      const reply = await chatActionServices().addFriend(body)
      if (!reply.success) return void toast.error(reply.message || '添加好友失败')
      if (isRec(reply.data) && reply.data.status === 'accepted') {
        toast.success(t('addFriend.botAdded'))
        friends.value = []
        await loadFriends()
      } else toast.success(t('chat.toast.friendRequestSent'))
    } catch (e) {
      toast.error((e instanceof Error && e.message) || '添加好友失败')
    } finally {
      cardAction.card = null
    }
  }

  function handleAddFriendCancel(): void {
    cardAction.card = null
  }

  /** The card dialog's second choice: a temporary chat with the person. */
  async function handleCardActionCancel(): Promise<void> {
    const card = cardAction.card
    cardAction.visible = false
    cardAction.card = null
    if (card?.userId) await openChatWith(card.userId, card.userName ?? '')
  }

  // ---- sending a card

  async function openCardSelect(): Promise<void> {
    let ok = false
    try {
      ok = await loadFriends()
    } catch {
      ok = false
    }
    if (!ok) return void toast.error('获取好友列表失败')
    if (!friends.value.length) return void toast.warning('您还没有好友，无法发送名片')
    showCardSelect.value = true
  }

  function closeCardSelect(): void {
    showCardSelect.value = false
  }

  function friendLine(friend: Rec): string {
    const dept = str(friend.department)
    const pos = str(friend.position)
    if (dept && pos) return `${dept} · ${pos}`
    return dept || str(friend.email) || t('chat.card.friend')
  }

  function friendName(friend: Rec): string {
    return getFriendDisplayName(friend)
  }

  async function sendCardMessage(friend: Rec): Promise<void> {
    const cid = opts.conversationId.value
    if (!cid) return void toast.warning('请先选择会话')
    const card = {
      type: 'friend',
      userId: str(friend.userId) || str(friend.id),
      userName: friendName(friend),
      userAvatar: str(friend.avatar),
      username: str(friend.username),
      email: str(friend.email),
      phone: str(friend.phone),
      bio: str(friend.bio),
      department: str(friend.department),
      position: str(friend.position),
    }
    closeCardSelect()
    try {
      await messageStore.sendMessage({ conversationId: cid, content: JSON.stringify(card), messageType: 'card' })
      toast.success('名片发送成功')
    } catch {
      toast.error('发送名片失败')
    }
  }

  return {
    friends,
    showCardSelect,
    cardAction,
    openShareCard,
    handleCardTouchStart,
    handleCardTouchEnd,
    handleCardClick,
    handleCardActionConfirm,
    handleCardActionCancel,
    handleAddFriendConfirm,
    handleAddFriendCancel,
    openCardSelect,
    selectContact: sendCardMessage,
    sendCardMessage,
    closeCardSelect,
    friendLine,
    friendName,
    parseCardData,
  }
}
