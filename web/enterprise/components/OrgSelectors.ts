// Options of the department and rank selects: an empty first choice (unless turned off), then the
// tree depth-first with one ideographic space per level, or every rank's name.
import type { SelectOption } from '@/ui'
import { flattenTree } from '../console/consoleContext'
import type { Rec } from '../listReading'

export function departmentOptions(tree: readonly Rec[], emptyLabel: string | null, skip?: string): SelectOption[] {
  const skipIds = new Set<string>()
  if (skip) {
    const under = (xs: readonly Rec[], inside: boolean) => {
      for (const d of xs) {
        const hit = inside || String(d.id) === skip
        if (hit) skipIds.add(String(d.id))
        if (Array.isArray(d.children)) under(d.children as Rec[], hit)
      }
    }
    under(tree, false)
  }
  const opts = flattenTree(tree)
    .filter(({ d }) => !skipIds.has(String(d.id)))
    .map(({ d, depth }) => ({ value: String(d.id), label: '\u3000'.repeat(depth) + String(d.name ?? '') }))
  return emptyLabel === null ? opts : [{ value: null, label: emptyLabel }, ...opts]
}

export function rankOptions(ranks: readonly Rec[], emptyLabel: string | null): SelectOption[] {
  const opts = ranks.map((r) => ({ value: String(r.id), label: String(r.name ?? '') }))
  return emptyLabel === null ? opts : [{ value: null, label: emptyLabel }, ...opts]
}
