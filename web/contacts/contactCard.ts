// The contact card's record: built from the contact list's record, then from the service's user
// (profile values first), and the rules of its shown name and of refusals that mean "blocked".
type Rec = Record<string, unknown>

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')
const rec = (v: unknown): Rec => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Rec) : {})

export interface BotLinks {
  website?: string
  support?: string
  privacy_policy?: string
  terms_of_service?: string
}

export interface BotProfile {
  short_description?: string
  about?: string
  cover_url?: string
  links?: BotLinks
  contact?: { organization?: string; email?: string; phone?: string }
}

export interface CardRecord {
  id: string
  userId: string
  username: string
  nickname: string
  avatar: string
  remark: string
  department: string
  position: string
  enterpriseDisplayName: string
  company: string
  phone: string
  email: string
  bio: string
  relationship: 'friend' | 'colleague' | 'stranger'
  isFriend: boolean
  isColleague: boolean
  isInBlacklist: boolean
  friendRequestStatus: '' | 'sent'
  strangerViewMoments: boolean
  status: string
  isBot: boolean
  bot: BotProfile | null
}

export function emptyCard(id: string): CardRecord {
  return {
    id,
    userId: id,
    username: '',
    nickname: '',
    avatar: '',
    remark: '',
    department: '',
    position: '',
    enterpriseDisplayName: '',
    company: '',
    phone: '',
    email: '',
    bio: '',
    relationship: 'stranger',
    isFriend: false,
    isColleague: false,
    isInBlacklist: false,
    friendRequestStatus: '',
    strangerViewMoments: false,
    status: '',
    isBot: false,
    bot: null,
  }
}

/** Copies a friend's or colleague's list record into the card. */
export function cardFromContact(card: CardRecord, contact: Rec | undefined): CardRecord {
  if (!contact) return card
  const friend = contact.relationship === 'friend'
  return {
    ...card,
    username: text(contact.username) || card.username,
    nickname: text(contact.nickname) || card.nickname,
    avatar: text(contact.avatar) || card.avatar,
    remark: text(contact.remark),
    department: text(contact.department) || card.department,
    position: text(contact.position) || card.position,
    enterpriseDisplayName: text(contact.enterpriseDisplayName) || card.enterpriseDisplayName,
    email: text(contact.email) || card.email,
    isBot: contact.isBot === true || card.isBot,
    relationship: friend ? 'friend' : 'colleague',
    isFriend: friend,
    isColleague: !friend,
  }
}

/** Fills the card from GET /users/{id}; the contact's relation flags stay unless the reply says otherwise. */
export function cardFromDetail(card: CardRecord, detail: Rec): CardRecord {
  const p = rec(detail.profile)
  const pick = (...vals: unknown[]) => vals.map(text).find(Boolean) ?? ''
  const isFriend = typeof detail.isFriend === 'boolean' ? detail.isFriend : card.isFriend
  const isColleague = typeof detail.isColleague === 'boolean' ? detail.isColleague || card.isColleague : card.isColleague
  const bot = rec(detail.bot)
  return {
    ...card,
    username: pick(detail.username, card.username),
    nickname: pick(p.nickname, detail.nickname, card.nickname),
    avatar: pick(p.avatar, detail.avatar, card.avatar),
    phone: pick(p.phone, detail.phone, card.phone),
    email: pick(detail.email, card.email),
    bio: pick(p.bio, detail.bio, card.bio),
    department: pick(p.department, card.department),
    position: pick(p.position, card.position),
    enterpriseDisplayName: pick(p.enterpriseDisplayName, card.enterpriseDisplayName),
    company: pick(p.enterpriseName, p.company, card.company),
    remark: isFriend ? pick(detail.remark, card.remark) : card.remark,
    isFriend,
    isColleague,
    relationship: isFriend ? 'friend' : isColleague ? 'colleague' : 'stranger',
    strangerViewMoments: rec(rec(detail.settings).moments).strangerView === true,
    status: text(detail.status),
    isBot: detail.isBot === true || card.isBot,
    bot: Object.keys(bot).length ? (bot as BotProfile) : card.bot,
  }
}

/** Friends: remark, nickname, user name; others: remark, enterprise name, nickname, user name. */
export function cardName(card: CardRecord, deactivatedLabel: string): string {
  const base = card.isFriend
    ? card.remark || card.nickname || card.username
    : card.remark || card.enterpriseDisplayName || card.nickname || card.username
  return card.status === 'deleted' ? `${base} (${deactivatedLabel})` : base
}

export const isBlockedChatText = (s: string) => /拉黑|无法发送|无法发起/.test(s)
export const isBlockedCallText = (s: string) => /拉黑|无法发起会话/.test(s)
export const isBlockedRequestText = (s: string) => /拉黑|无法发起好友申请|blocked by recipient|cannot send friend request/i.test(s)

/** Only http(s) links of a bot are offered, and they open outside the app. */
export function safeHttpUrl(value: unknown): string {
  const s = text(value)
  try {
    const u = new URL(s)
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : ''
  } catch {
    return ''
  }
}

export function hasBotProfile(bot: BotProfile | null): boolean {
  if (!bot) return false
  const links = bot.links ?? {}
  const contact = bot.contact ?? {}
  return !!(bot.short_description || bot.about || bot.cover_url || Object.values(links).some(Boolean) || Object.values(contact).some(Boolean))
}
