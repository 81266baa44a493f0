// A fake of the list and detail calls the open-approval checks page through.
import { vi } from 'vitest'
import type { ApprovalAPI } from './api'

export function checksFixture(o: { pages: Array<Array<Record<string, unknown>>>; pagination: Record<string, unknown>; details: Record<string, unknown> }) {
  return {
    getApprovals: vi.fn(async (q: { page?: number } = {}) => ({ data: { items: o.pages[(q.page ?? 1) - 1] ?? [], pagination: o.pagination } })),
    getApprovalDetail: vi.fn(async (id: string | number) => {
      const d = o.details[String(id)]
      if (!d) throw new Error('not found')
      return d
    }),
  } as unknown as Pick<ApprovalAPI, 'getApprovals' | 'getApprovalDetail'>
}
