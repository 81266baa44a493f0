// A person's new name or picture (the realtime `user.profile.updated` frame) reaches every copy
// this feature shows: the signed-in user's own record, the one-to-one rows and details with that
// person, and the sender blocks of held messages. The frame goes to every subscriber of the
// realtime bus, so other features (the contact list) follow it on their own.
import type { Conversation } from '@/models/conversation'
import type { Message, MessageSender } from '@/models/message'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

export interface ProfileFields {
  nickname?: string
  avatar?: string
  username?: string
}

export interface ProfileUpdate {
  userId: string
  fields: ProfileFields
}

/** The person and the fields a frame carries; none without a user id or any field. */
export function readProfileUpdate(payload: unknown): ProfileUpdate | null {
  if (!isRec(payload)) return null
  const raw = payload.userId ?? payload.id
  const userId = typeof raw === 'string' || typeof raw === 'number' ? String(raw).trim() : ''
  if (!userId) return null
  const fields: ProfileFields = {}
  for (const key of ['nickname', 'avatar', 'username'] as const) {
    if (typeof payload[key] === 'string') fields[key] = payload[key] as string
  }
  return Object.keys(fields).length ? { userId, fields } : null
}

/** The changes of a one-to-one row with the person; none for other rows or when nothing differs. */
export function conversationChanges(c: Pick<Conversation, 'conversationType' | 'type' | 'targetId' | 'name' | 'nickname' | 'avatar'>, u: ProfileUpdate): Partial<Conversation> | null {
  const oneToOne = c.conversationType === 'user' || c.type === 'private' || c.type === 'user'
  if (!oneToOne || String(c.targetId ?? '') !== u.userId) return null
  const changes: Partial<Conversation> = {}
  const { nickname, avatar, username } = u.fields
  // The row's name is the person's shown name: the nickname, else the username.
  const shown = (nickname ?? '').trim() || (username ?? '').trim()
  if (nickname !== undefined && nickname !== c.nickname) changes.nickname = nickname
  if (shown && shown !== c.name) changes.name = shown
  if (avatar !== undefined && avatar !== c.avatar) changes.avatar = avatar
  return Object.keys(changes).length ? changes : null
}

/** The new sender block of a message by the person; none for others' messages or when nothing differs. */
export function senderChanges(m: Pick<Message, 'senderId' | 'sender'>, u: ProfileUpdate): Partial<Message> | null {
  if (String(m.senderId ?? '') !== u.userId) return null
  const before = (isRec(m.sender) ? m.sender : { id: u.userId }) as MessageSender
  const next: MessageSender = { ...before }
  let changed = false
  for (const key of ['nickname', 'avatar', 'username'] as const) {
    const value = u.fields[key]
    if (value !== undefined && next[key] !== value) {
      next[key] = value
      changed = true
    }
  }
  return changed ? { sender: next } : null
}

/** Where the copies live; the wiring hands in the stores. */
export interface ProfileTargets {
  currentUserId(): string
  /** Lays the fields over the signed-in user's record. */
  updateCurrentUser(fields: ProfileFields): void
  conversations(): readonly Conversation[]
  updateConversation(id: string, changes: Partial<Conversation>): void
  /** Merges a conversation's detail copy, when one is held. */
  updateConversationDetail(id: string, changes: Partial<Conversation>): void
  messageLists(): Readonly<Record<string, readonly Message[]>>
  updateMessage(conversationId: string, id: string, changes: Partial<Message>): void
}

export function applyProfileUpdate(payload: unknown, to: ProfileTargets): void {
  const update = readProfileUpdate(payload)
  if (!update) return
  if (update.userId === to.currentUserId()) to.updateCurrentUser(update.fields)
  for (const c of to.conversations()) {
    const changes = conversationChanges(c, update)
    if (!changes) continue
    to.updateConversation(c.id, changes)
    to.updateConversationDetail(c.id, changes)
  }
  for (const [conversationId, list] of Object.entries(to.messageLists())) {
    for (const m of list) {
      const changes = senderChanges(m, update)
      if (changes) to.updateMessage(conversationId, m.id, changes)
    }
  }
}
