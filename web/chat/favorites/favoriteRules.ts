// How the favourites page reads its records: normalising chat favourites, titles, thumbnails and
// meta lines, blocks of chat records and other items, the "file" tab's page walk and where an
// item leads. Pure; catalogue texts come in through `t`.
import { isPlainObject } from '@/models/message'
import { parseJsonText, readCardRecord, type Translate } from '../forward/builders'
import type { FavoriteRecord } from '../forward/favoriteAPI'

type Rec = Record<string, unknown>
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {})
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v.trim() && Number.isFinite(Number(v)) ? Number(v) : undefined)
const HTTP_URL = /https?:\/\/[^\s"'<>]+/i

export const PAGE_SIZE = 20
export const FILE_SUBTYPES = ['file', 'music', 'image', 'video'] as const
/** The "file" tab gives up after this many pages in one load: an endless `hasMore` must not loop. */
export const FILE_TAB_MAX_PAGES = 50

export type FavoritesTab = 'all' | 'article' | 'moment' | 'chat' | 'file'
export const TABS: FavoritesTab[] = ['all', 'article', 'moment', 'chat', 'file']

export const isChatRecord = (f: FavoriteRecord): boolean => f.type === 'chat' && f.subType === 'chat-record'

/** A chat favourite with its JSON text read and its preview texts filled in. */
export function normalizeFavorite(fav: FavoriteRecord, t: Translate, authorName = ''): FavoriteRecord {
  if (fav.type !== 'chat') return fav
  const content: Rec = { ...rec(fav.content) }
  const parsed = parseJsonText(content.text)
  if (isPlainObject(parsed)) {
    const nested = parseJsonText(parsed.text)
    const data: Rec = isPlainObject(nested) ? { ...parsed, ...nested } : parsed
    const lat = num(data.latitude ?? data.lat)
    const lng = num(data.longitude ?? data.lng)
    const card = data.type === 'friend' || data.type === 'enterprise' ? readCardRecord(data) : null
    if (lat !== undefined && lng !== undefined) {
      content.location = { name: str(data.name) || t('favorites.location'), address: str(data.address), latitude: lat, longitude: lng }
      content.text = str(content.location && rec(content.location).name)
    } else if (card) {
      content.card = card
      content.text = card.type === 'enterprise' ? card.enterpriseName || t('favorites.enterpriseCard') : card.userName || t('favorites.card')
    } else if (isPlainObject(data.linkPreview)) {
      content.linkPreview = data.linkPreview
      content.text = str(data.linkPreview.title) || str(data.linkPreview.url) || str(data.text)
    } else {
      const link = str(data.url) || str(data.link)
      content.text = /^https?:\/\//i.test(link) ? link : str(data.text) || str(content.text)
    }
  }
  if (isPlainObject(content.redPacket)) content.text = str(content.redPacket.coverText) || t('chat.messagePreview.redPacket')
  if (isPlainObject(content.call)) content.text = t(content.call.callType === 'video' ? 'chat.messagePreview.videoCall' : 'chat.messagePreview.voiceCall')
  if (isPlainObject(content.forward)) {
    content.text = t('chat.messagePreview.forward')
    content.thumbnail = str(content.forward.originalImageUrl) || content.thumbnail
  }
  if (isPlainObject(content.share)) {
    const share = content.share
    content.thumbnail = str(share.thumbnail) || content.thumbnail
    if (!str(content.text)) content.text = str(share.title) || t('chat.messagePreview.share')
  }
  if (!content.linkPreview && !content.location && !content.card && !content.share) {
    const url = HTTP_URL.exec(str(content.text))?.[0]
    if (url) content.url = url
  }
  if (isChatRecord(fav)) content.text = t('chat.multiSelect.forwardMergeTitle', { name: authorName })
  else if (str(content.text) === '[聊天记录]') content.text = `[${t('chat.chatRecord.title')}]`
  return { ...fav, content }
}

/** Consecutive favourites in blocks: chat records apart from everything else. */
export function groupBlocks(list: readonly FavoriteRecord[]): Array<{ kind: 'records' | 'items'; items: FavoriteRecord[] }> {
  const out: Array<{ kind: 'records' | 'items'; items: FavoriteRecord[] }> = []
  for (const f of list) {
    const kind = isChatRecord(f) ? 'records' : 'items'
    const last = out[out.length - 1]
    if (last && last.kind === kind) last.items.push(f)
    else out.push({ kind, items: [f] })
  }
  return out
}

const IMAGE_EXT = ['heif', 'heic', 'jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp']
const VIDEO_EXT = ['mp4', 'mov', 'avi', 'mkv', 'webm']
const DOC_EXT = ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'txt', 'zip', 'rar', '7z', 'csv', 'md']

export function extensionOf(name: string): string {
  const clean = name.split(/[?#]/)[0]
  const dot = clean.lastIndexOf('.')
  return dot > clean.lastIndexOf('/') && dot >= 0 ? clean.slice(dot + 1).toLowerCase() : ''
}

function extensionLabel(ext: string, t: Translate): string {
  if (!ext) return ''
  return [...IMAGE_EXT, ...VIDEO_EXT].includes(ext) ? t(`favorites.${ext}`) : t('favorites.extFile', { ext: ext.toUpperCase() })
}

/** A text that is only a media address: an http URL under an upload path or ending in a media or document extension. */
export function isOnlyMediaUrl(text: string): boolean {
  const s = text.trim()
  if (!/^https?:\/\/\S+$/i.test(s)) return false
  if (/\/uploads?\//i.test(s)) return true
  const ext = extensionOf(s)
  return [...IMAGE_EXT, ...VIDEO_EXT, ...DOC_EXT].includes(ext)
}

export type FavoriteKind = 'article' | 'moment' | 'record' | 'file' | 'voice' | 'image' | 'video' | 'location' | 'link' | 'card' | 'chat'

export function kindOf(f: FavoriteRecord): FavoriteKind {
  if (f.type === 'article') return 'article'
  if (f.type === 'moment') return 'moment'
  if (isChatRecord(f)) return 'record'
  const c = rec(f.content)
  switch (f.subType) {
    case 'file':
    case 'music':
      return 'file'
    case 'audio':
      return 'voice'
    case 'image':
      return 'image'
    case 'video':
      return 'video'
  }
  if (c.location) return 'location'
  if (c.card) return 'card'
  if (c.linkPreview || c.url) return 'link'
  return 'chat'
}

export function favoriteTitle(f: FavoriteRecord, t: Translate): string {
  const c = rec(f.content)
  const kind = kindOf(f)
  if (kind === 'article') return str(c.title) || t('favorites.article')
  if (kind === 'moment') return str(c.text) || str(c.content)
  if (kind === 'file') {
    const name = str(rec(c.fileInfo).name)
    return name || extensionLabel(str(rec(c.fileInfo).ext).toLowerCase(), t) || t('favorites.file')
  }
  if (kind === 'voice') return `${t('favorites.voice')} ${Math.round(num(c.duration) ?? 0)}''`
  if (kind === 'image' || kind === 'video') {
    const url = Array.isArray(c.urls) ? str(c.urls[0]) : ''
    return extensionLabel(extensionOf(url), t) || t(kind === 'video' ? 'favorites.video' : 'favorites.image')
  }
  if (isPlainObject(c.redPacket)) return str(c.redPacket.coverText) || t('chat.messagePreview.redPacket')
  if (isPlainObject(c.share)) return str(c.share.title) || str(c.text)
  if (isPlainObject(c.call)) return str(c.text)
  if (isPlainObject(c.forward)) return t('chat.forwardedFrom', { name: str(rec(c.forward.forwardFrom).senderName) || t('common.unknownUser') })
  if (isPlainObject(c.location)) return str(c.location.name) || t('favorites.location')
  if (isPlainObject(c.linkPreview)) return str(c.linkPreview.title) || str(c.linkPreview.url) || str(c.text)
  if (isPlainObject(c.card)) return str(c.text)
  const text = str(c.text)
  return text && !isOnlyMediaUrl(text) ? text : t('favorites.chatRecord')
}

export function favoriteSubtitle(f: FavoriteRecord): string {
  const c = rec(f.content)
  if (f.type === 'article') return str(c.summary) || str(c.excerpt)
  if (isPlainObject(c.location)) return str(c.location.address)
  if (isPlainObject(c.linkPreview)) return str(c.linkPreview.description) || str(c.linkPreview.url)
  if (isPlainObject(c.share)) return str(c.share.excerpt)
  if (isPlainObject(c.card)) return [str(c.card.department), str(c.card.position)].filter(Boolean).join(' · ')
  if (isPlainObject(c.forward)) return str(c.forward.originalContent)
  return ''
}

/** The picture an item shows, and how many pictures it stands for. */
export function favoriteThumbnail(f: FavoriteRecord): { src: string; count: number } {
  const c = rec(f.content)
  if (f.type === 'article') return { src: str(c.cover) || str(c.coverImage), count: 0 }
  if (f.type === 'moment') {
    const images = Array.isArray(c.images) ? c.images.map(str).filter(Boolean) : []
    return { src: images[0] ?? '', count: images.length }
  }
  if (f.subType === 'image') {
    const urls = Array.isArray(c.urls) ? c.urls.map(str).filter(Boolean) : []
    return { src: urls[0] ?? '', count: urls.length }
  }
  if (isPlainObject(c.share) && str(c.share.thumbnail)) return { src: str(c.share.thumbnail), count: 0 }
  if (isPlainObject(c.linkPreview) && str(c.linkPreview.image)) return { src: str(c.linkPreview.image), count: 0 }
  return { src: str(c.thumbnail), count: 0 }
}

export function sourceKey(f: FavoriteRecord): string {
  if (f.type === 'article') return 'favorites.fromArticle'
  if (f.type === 'moment') return 'favorites.fromMoment'
  if (f.type === 'chat') return 'favorites.fromChat'
  return 'favorites.fromFavorite'
}

export interface FilePageResult {
  list: FavoriteRecord[]
  /** The page the next load starts from. */
  nextPage: number
  hasMore: boolean
  ok: boolean
}

/**
 * The "file" tab: chat favourites page after page until 20 of a file kind are found or no page is
 * left. An empty page or 50 pages end the walk, whatever the service says of `hasMore`.
 */
export async function loadFilePage(
  fetchPage: (page: number) => Promise<{ success: boolean; data?: { list: FavoriteRecord[]; hasMore: boolean } }>,
  startPage: number,
): Promise<FilePageResult> {
  const found: FavoriteRecord[] = []
  let page = startPage
  let hasMore = true
  for (let walked = 0; walked < FILE_TAB_MAX_PAGES && hasMore && found.length < PAGE_SIZE; walked++) {
    const reply = await fetchPage(page)
    if (!reply.success || !reply.data) return { list: found, nextPage: page, hasMore: false, ok: found.length > 0 }
    page++
    const list = reply.data.list
    found.push(...list.filter((f) => (FILE_SUBTYPES as readonly string[]).includes(String(f.subType))))
    hasMore = reply.data.hasMore && list.length > 0
  }
  return { list: found.slice(0, PAGE_SIZE), nextPage: page, hasMore: hasMore || found.length > PAGE_SIZE, ok: true }
}

export type OpenPlan =
  | { kind: 'record' }
  | { kind: 'redPacket'; redPacketId: string }
  | { kind: 'route'; verify: { type: 'moment' | 'conversation' | 'article'; id: string } | null; route: { name: string; params: Rec; query: Rec } }
  | { kind: 'refuse'; text: string; markMissing: boolean }

/** Where opening an item leads, and what must be checked before going there. */
export function openPlan(f: FavoriteRecord): OpenPlan {
  if (isChatRecord(f)) return { kind: 'record' }
  const c = rec(f.content)
  if (f.type === 'chat' && isPlainObject(c.redPacket)) return { kind: 'redPacket', redPacketId: str(c.redPacket.redPacketId) }
  const nav = rec(f.navigate)
  const anchor = str(nav.anchorId) || str(f.sourceId)
  const routeName = str(nav.routeName)
  const params = { ...rec(nav.params) }
  const query = { ...rec(nav.query) }
  if (routeName === 'Moments') return { kind: 'route', verify: { type: 'moment', id: anchor }, route: { name: 'Moments', params, query: { ...query, focusId: anchor } } }
  if (routeName === 'ArticleDetail') {
    const id = str(params.id) || anchor
    return { kind: 'route', verify: { type: 'article', id }, route: { name: 'ArticleDetail', params: { ...params, id }, query } }
  }
  if (routeName === 'Chat') {
    const id = str(params.id) || str(f.conversationId)
    return { kind: 'route', verify: { type: 'conversation', id }, route: { name: 'Chat', params: { ...params, id }, query: { ...query, focusMessageId: anchor } } }
  }
  if (routeName) return { kind: 'route', verify: null, route: { name: routeName, params, query } }
  const source = str(f.sourceId)
  if (f.type === 'moment') return { kind: 'route', verify: { type: 'moment', id: source }, route: { name: 'Moments', params: {}, query: { focusId: source } } }
  if (f.type === 'article') return { kind: 'route', verify: { type: 'article', id: source }, route: { name: 'ArticleDetail', params: { id: source }, query: {} } }
  if (kindOf(f) === 'file') return { kind: 'refuse', text: 'favorites.noNavigate', markMissing: true }
  return { kind: 'refuse', text: 'favorites.noNavigateChat', markMissing: false }
}
