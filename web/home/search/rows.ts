// Search results as the pages show them: page records of each section and the rows of users,
// messages and files.
type Rec = Record<string, unknown>

export interface PageRecord<T = Rec> {
  data: T[]
  page: number
  limit: number
  total: number
  totalPages: number
}

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v.trim() && Number.isFinite(Number(v)) ? Number(v) : null)
const str = (v: unknown): string => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v))

export function pageRecord<T = Rec>(section: unknown, map: (item: Rec) => T | null = (x) => x as T): PageRecord<T> {
  if (!isRec(section)) return { data: [], page: 1, limit: 5, total: 0, totalPages: 0 }
  const list = Array.isArray(section.data) ? section.data.filter(isRec) : []
  const data = list.map(map).filter((x): x is T => x !== null)
  const page = num(section.page) ?? 1
  const limit = num(section.limit) ?? 5
  const total = num(section.total) ?? list.length
  const totalPages = num(section.totalPages) ?? Math.ceil(total / Math.max(limit, 1))
  return { data, page, limit, total, totalPages }
}

export interface UserRow {
  id: string
  name: string
  username: string
  avatar: string
  position: string
  department: string
  email: string
  isBot: boolean
  botId: string
}

export interface GroupRow {
  id: string
  name: string
  description: string
  avatar: string
  memberCount: number
  type: string
}

export interface MessageRow {
  id: string
  conversationId: string
  name: string
  senderName: string
  conversationName: string
  avatar: string
  content: string
  time: unknown
}

export interface FileRow {
  id: string
  originalName: string
  fileType: string
  fileSize: number
  url: string
  createdAt: unknown
  uploaderName: string
}

export function userRow(item: Rec, displayName: (u: Rec) => string): UserRow {
  const profile = isRec(item.profile) ? item.profile : {}
  return {
    id: str(item.id ?? item._id),
    name: displayName(item) || str(item.username),
    username: str(item.username),
    avatar: str(item.avatar || profile.avatar),
    position: str(item.position),
    department: str(item.department),
    email: str(item.email),
    isBot: item.isBot === true || item.is_bot === true,
    botId: str(item.botId),
  }
}

export function groupRow(item: Rec): GroupRow {
  return {
    id: str(item.id ?? item._id ?? item.groupId),
    name: str(item.name),
    description: str(item.description),
    avatar: str(item.avatar),
    memberCount: num(item.memberCount) ?? 0,
    type: str(item.type),
  }
}

/** Rich text reduced to words: no style or script blocks, no tags, whitespace collapsed. */
export function richTextToPlain(html: string): string {
  return html
    .replace(/<(style|script)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
}

export function messageContentText(content: unknown): string {
  if (typeof content === 'string') return content
  if (!isRec(content)) return ''
  if (str(content.text)) return str(content.text)
  const file = isRec(content.file) ? content.file : null
  if (file && str(file.fileName)) return `[文件] ${str(file.fileName)}`
  const rich = str(content.richText ?? content.html)
  if (rich) return /<img\b/i.test(rich) ? '[图片]' : richTextToPlain(rich)
  return ''
}

export interface MessageRowDeps {
  conversation(id: string): { name: string; avatar: string } | null
  senderName(sender: Rec, message: Rec): string
  unknownUser: string
}

export function messageRow(item: Rec, d: MessageRowDeps): MessageRow {
  const sender = isRec(item.senderId) ? item.senderId : isRec(item.sender) ? item.sender : {}
  const meta = isRec(item.metadata) ? item.metadata : {}
  const anonymous = item.isAnonymous === true || meta.isAnonymous === true
  const anonName = str(item.anonymousNickname ?? meta.anonymousNickname)
  const senderName = anonymous && anonName ? anonName : d.senderName(sender, item) || str(sender.username) || d.unknownUser
  const conversationId = str(item.conversationId)
  const conv = d.conversation(conversationId)
  const senderAvatar = anonymous ? '' : str(sender.avatar)
  return {
    id: str(item.id ?? item._id),
    conversationId,
    name: conv?.name || senderName,
    senderName,
    conversationName: conv?.name || str(item.conversationName),
    avatar: conv?.avatar || senderAvatar,
    content: messageContentText(item.content),
    time: item.createdAt ?? item.timestamp,
  }
}

export function fileRow(item: Rec, uploaderName: (u: Rec) => string): FileRow {
  const uploader = isRec(item.uploader) ? item.uploader : isRec(item.uploaderId) ? item.uploaderId : {}
  return {
    id: str(item.id ?? item._id),
    originalName: str(item.originalName ?? item.fileName),
    fileType: str(item.fileType ?? item.mimeType),
    fileSize: num(item.fileSize ?? item.size) ?? 0,
    url: str(item.url),
    createdAt: item.createdAt,
    uploaderName: uploaderName(uploader) || str(item.uploaderName),
  }
}

/** Files open only from a web or in-page address, never from script or data URLs. */
export function openableFileUrl(url: string, base: string): string | null {
  try {
    const u = new URL(url, base)
    return u.protocol === 'http:' || u.protocol === 'https:' || u.protocol === 'blob:' ? u.href : null
  } catch {
    return null
  }
}
