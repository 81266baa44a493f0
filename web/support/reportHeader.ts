// What the report page shows of an article, article comment, moment or moment comment, and the
// author it reports, from the loaded article or moment record.
type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')

export interface ReportHeader {
  /** The main line: a title or an author's name. */
  name: string
  avatar: string
  /** An article's cover. */
  cover: string
  /** The line naming the article or moment a comment belongs to. */
  context: string
  /** The reported text: a moment's content or a comment's. */
  excerpt: string
  images: string[]
  /** The author the report names (articles and moments only). */
  authorId: string
}

export const emptyReportHeader = (): ReportHeader => ({ name: '', avatar: '', cover: '', context: '', excerpt: '', images: [], authorId: '' })

/** The first `max` characters (whole code points), with "..." when there were more. */
export function cutText(text: string, max: number): string {
  const chars = Array.from(text)
  return chars.length > max ? `${chars.slice(0, max).join('')}...` : text
}

const authorIdOfMoment = (m: Rec): string => str(m.userId) || str(m.authorId) || (isRec(m.author) ? str(m.author.id) : '')
const authorNameOfMoment = (m: Rec): string => (typeof m.author === 'string' ? str(m.author) : isRec(m.author) ? str(m.author.name) || str(m.author.nickname) || str(m.author.username) : '')
const imagesOf = (m: Rec): string[] => (Array.isArray(m.images) ? m.images.map((i) => (isRec(i) ? str(i.url) : str(i))).filter(Boolean).slice(0, 9) : [])

export interface HeaderInput {
  kind: string
  /** The article (kinds article and comment) or moment (moment and moment_comment) as loaded. */
  target: unknown
  /** The route id: the reported comment for the comment kinds. */
  id: string
  /** `report.contextArticle` or `report.contextMoment` as shown. */
  contextLabel: string
  /** A display name for a user id, with the record's own name as the fallback. */
  nameOf?: (userId: string, fallback: string) => string
}

export function reportHeaderOf(i: HeaderInput): ReportHeader {
  const out = emptyReportHeader()
  if (!isRec(i.target)) return out
  const t = i.target
  if (i.kind === 'article') {
    out.name = str(t.title) || str(t.name)
    out.cover = str(t.cover)
    out.authorId = isRec(t.author) ? str(t.author.id) || str(t.author._id) : str(t.authorId)
  } else if (i.kind === 'comment') {
    out.context = `${i.contextLabel}：《${str(t.title) || str(t.name)}》`
  } else if (i.kind === 'moment') {
    out.authorId = authorIdOfMoment(t)
    const fallback = authorNameOfMoment(t)
    out.name = i.nameOf && out.authorId ? i.nameOf(out.authorId, fallback) : fallback
    out.excerpt = cutText(str(t.content), 80)
    out.images = imagesOf(t)
  } else if (i.kind === 'moment_comment') {
    out.context = `${i.contextLabel}：${cutText(str(t.content), 50)}`
    const comments = Array.isArray(t.comments) ? t.comments.filter(isRec) : []
    const comment = comments.find((c) => (str(c.id) || str(c._id)) === i.id)
    out.excerpt = comment ? cutText(str(comment.content), 120) : ''
  }
  return out
}
