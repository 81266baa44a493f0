// The article handed from the share sheet to the publish-to-moments page (the navigation's
// state, kept here for one pick-up so a reload falls back to loading it by id).
import type { Article } from './article'

let held: Article | null = null

export function rememberSharedArticle(article: Article): void {
  held = article
}

/** The article handed over for this id, once. */
export function takeSharedArticle(id: string): Article | null {
  const a = held && held.id === id ? held : null
  held = null
  return a
}
