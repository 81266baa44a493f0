// How enterprise replies are read: lists and totals that sit at several depths, envelopes wrapped
// in envelopes, ranks whose level arrives as text, departments whose sort key has two names.
export type Rec = Record<string, unknown>

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined)

export function listOf(data: unknown): Rec[] {
  const pick = (v: unknown): Rec[] | null => (Array.isArray(v) ? v.filter((x): x is Rec => isRec(x)) : null)
  if (pick(data)) return pick(data)!
  const d = isRec(data) ? data : {}
  return pick(d.list) ?? pick(d.items) ?? []
}

/** The list (`data`, `data.list`, `data.items`) and the first numeric total of a reply. */
export function listAndTotal(reply: unknown): { list: Rec[]; total: number } {
  const r = isRec(reply) ? reply : {}
  const list = listOf(r.data)
  const d = isRec(r.data) ? r.data : {}
  const pagination = isRec(r.pagination) ? r.pagination : {}
  const meta = isRec(r.meta) && isRec(r.meta.pagination) ? r.meta.pagination : {}
  const total = num(r.total) ?? num(d.total) ?? num(pagination.total) ?? num(meta.total) ?? list.length
  return { list, total }
}

/**
 * Unwraps up to three envelopes nested in `data`; a reached envelope with `success` false throws
 * its text. Gives the data and the first numeric total met on the way.
 */
export function unwrapNested(reply: unknown): { data: unknown; total?: number } {
  let cur: Rec = isRec(reply) ? reply : {}
  let total = num(cur.total)
  for (let i = 0; i < 3; i++) {
    const d = cur.data
    if (isRec(d) && 'success' in d && 'data' in d) {
      cur = d
      if (total === undefined) total = num(cur.total)
    } else break
  }
  if (cur.success === false) {
    const err = isRec(cur.error) ? cur.error.message : undefined
    throw new Error((typeof cur.message === 'string' && cur.message) || (typeof err === 'string' && err) || '请求失败')
  }
  return { data: cur.data, total }
}

/** A rank as pages use it: id, enterprise, a numeric level (text converted; 0 or junk → 1, a numeric 0 stays). */
export function normaliseRank(r: Rec, enterpriseId: string, fallbackId?: string): Rec {
  let level: number
  if (typeof r.level === 'number') level = r.level
  else {
    const n = Number(r.level)
    level = !n || !Number.isFinite(n) ? 1 : n
  }
  return {
    ...r,
    id: r.id ?? r._id ?? fallbackId,
    enterpriseId: r.enterpriseId ?? enterpriseId,
    level,
    employeeCount: r.employeeCount ?? 0,
    status: r.status ?? 'active',
  }
}

/** Both sort keys set to one number: `sortOrder` if numeric, else `order`, else 0. */
export function withSortKeys<T extends Rec>(d: T): T & { sortOrder: number; order: number } {
  const key = num(d.sortOrder) ?? num(d.order) ?? 0
  const out = { ...d, sortOrder: key, order: key } as T & { sortOrder: number; order: number }
  if (Array.isArray(d.children)) (out as Rec).children = (d.children as Rec[]).map((c) => withSortKeys(c))
  return out
}

/** Departments counted over the tree: every node one plus its children. */
export function countDepartments(list: readonly Rec[]): number {
  let n = 0
  for (const d of list) n += 1 + (Array.isArray(d.children) ? countDepartments(d.children as Rec[]) : 0)
  return n
}
