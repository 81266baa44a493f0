// The article editor's rules: tags, when the form may be sent, the body it sends, and the text
// cap that cuts only what is being inserted.
export interface ArticleForm {
  title: string
  content: string
  summary: string
  cover: string
  category: string
  tags: string[]
  status: 'published' | 'draft'
}

export const MAX_TAGS = 5
export const MAX_ARTICLE_TEXT = 5000

/** Tags trimmed, empty and repeated ones dropped, at most five; `cut` when more were present. */
export function normalizeTags(raw: unknown): { tags: string[]; cut: boolean } {
  const seen: string[] = []
  for (const t of Array.isArray(raw) ? raw : []) {
    const tag = String(t ?? '').trim()
    if (tag && !seen.includes(tag)) seen.push(tag)
  }
  return { tags: seen.slice(0, MAX_TAGS), cut: seen.length > MAX_TAGS }
}

/** The warning key for adding a tag, or null when it may be added. */
export function tagProblem(tags: string[], tag: string): string | null {
  if (!tag) return null
  if (tags.includes(tag)) return 'articles.publish.tagExists'
  if (tags.length >= MAX_TAGS) return 'articles.publish.maxTags'
  return null
}

const blankHtml = (html: string) => !html.replace(/<br\s*\/?>/gi, '').replace(/<[^>]*>/g, (tag) => (/^<(img|video|hr)\b/i.test(tag) ? 'x' : '')).replace(/&nbsp;/g, ' ').trim()

/** A title always; content too unless the form saves a draft. */
export function canSubmit(form: ArticleForm): boolean {
  return !!form.title.trim() && (form.status === 'draft' || !blankHtml(form.content))
}

export function articleBody(form: ArticleForm, resolveUrl: (v: string) => string): Record<string, unknown> {
  const body: Record<string, unknown> = { title: form.title.trim(), content: form.content.trim(), status: form.status }
  if (form.summary.trim()) body.summary = form.summary.trim()
  const cover = form.cover ? resolveUrl(form.cover) : ''
  if (cover) body.cover = cover
  if (form.category) body.category = form.category
  if (form.tags.length) body.tags = form.tags
  return body
}

export function successKey(editing: boolean, status: ArticleForm['status']): string {
  if (status === 'draft') return 'articles.publish.saveSuccess'
  return editing ? 'articles.publish.updateSuccess' : 'articles.publish.publishSuccess'
}

/** Of text being inserted, what fits: the room left after the existing text (less a replaced selection). */
export function fitInsertion(existing: number, replaced: number, inserted: string, max = MAX_ARTICLE_TEXT): string {
  const room = Math.max(0, max - (existing - replaced))
  const chars = [...inserted]
  return chars.length > room ? chars.slice(0, room).join('') : inserted
}

/** Link addresses the editor accepts: http(s), mailto and in-app article paths. */
export function acceptableLink(raw: string): string | null {
  const url = raw.trim()
  if (/^(?:https?:\/\/|mailto:)\S+$/i.test(url)) return url
  if (/^\/article\/\S+$/.test(url)) return url
  return null
}
