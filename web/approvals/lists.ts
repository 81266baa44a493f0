// The full lists' rules: which chips each list offers, when another page exists and what the
// search keeps.
import { applicantNameOf, type Approval, type Pagination } from './records'

export type ListKind = 'pending' | 'my' | 'cc'
export const PAGE_SIZE = 20

export const CHIPS: Record<ListKind, string[]> = {
  pending: ['pending', 'completed'],
  my: ['all', 'pending', 'approved', 'rejected', 'canceled', 'draft'],
  cc: ['all', 'pending', 'approved', 'rejected', 'canceled', 'draft'],
}

/** Another page exists while the page number is below the pages; without pages, while pages come back full. */
export function hasMorePages(pagination: Pagination | null, page: number, received: number, size = PAGE_SIZE): boolean {
  const pages = Number(pagination?.pages)
  if (pagination && Number.isFinite(pages) && pagination.pages !== undefined && pagination.pages !== null) return page < pages
  return received >= size
}

/** What the search keeps of the loaded items: by title, and by applicant too except on my list. */
export function searchItems(items: Approval[], text: string, kind: ListKind): Approval[] {
  const q = text.trim().toLowerCase()
  if (!q) return items
  return items.filter((a) => {
    if (String(a.title ?? '').toLowerCase().includes(q)) return true
    return kind !== 'my' && applicantNameOf(a).toLowerCase().includes(q)
  })
}
