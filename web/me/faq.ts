// The FAQ's sixteen entries in five categories, and the filter of the FAQ page.
export const FAQ_CATEGORIES = ['account', 'chat', 'friend', 'security', 'other'] as const
export type FaqCategory = (typeof FAQ_CATEGORIES)[number]

export interface FaqEntry {
  n: number
  category: FaqCategory
  q: string
  a: string
}

const categoryOf = (n: number): FaqCategory => (n <= 3 ? 'account' : n <= 7 ? 'chat' : n <= 10 ? 'friend' : n <= 13 ? 'security' : 'other')

export function faqEntries(text: (n: number) => [string, string]): FaqEntry[] {
  return Array.from({ length: 16 }, (_, i) => {
    const [q, a] = text(i + 1)
    return { n: i + 1, category: categoryOf(i + 1), q, a }
  })
}

/** The category's entries whose question or answer holds the query (any case). */
export function filterFaq(entries: readonly FaqEntry[], category: FaqCategory | 'all', query: string): FaqEntry[] {
  const q = query.trim().toLowerCase()
  return entries.filter((e) => (category === 'all' || e.category === category) && (!q || e.q.toLowerCase().includes(q) || e.a.toLowerCase().includes(q)))
}
