import { beforeAll, describe, expect, it } from 'vitest'
import { defaultBadgeSummary, type BadgeSummary } from '@/badges'
import { setLocale } from '@/core/i18n'
import { buildAggregatedEntry, buildNewFriendsEntry, buildServiceEntries, type EntryInputs } from './entries'

beforeAll(() => void setLocale('zh-CN'))

type Patch = { [K in keyof BadgeSummary]?: Partial<BadgeSummary[K]> }
function inputs(patch: Patch, extra: Partial<EntryInputs> = {}): EntryInputs {
  const summary = defaultBadgeSummary() as unknown as Record<string, Record<string, unknown>>
  for (const [k, v] of Object.entries(patch)) summary[k] = { ...summary[k], ...v }
  return { summary: summary as unknown as BadgeSummary, visibleJoinApplications: 0, reportLocalActiveAt: null, pendingFriendRequests: 0, ...extra }
}

describe('service entries', () => {
  it('keeps entries with a count or activity, newest activity first, each with its texts', () => {
    const entries = buildServiceEntries(
      inputs({
        system: { unreadSystemNotifications: 2, lastActiveAt: '2026-01-01T00:00:00Z' },
        calendar: { unreadReminders: 0, lastActiveAt: '2026-01-03T00:00:00Z' },
        groups: { pendingJoinRequests: 1, pendingRemovals: 2, lastActiveAt: '2026-01-02T00:00:00Z' },
      }),
    )
    expect(entries.map((e) => [e.id, e.count, e.desc])).toEqual([
      ['calendar', 0, '点击查看'],
      ['group', 3, '3 条新通知'],
      ['system', 2, '2 条新通知'],
    ])
    expect(entries[0].target).toEqual({ name: 'CalendarReminders' })
  })

  it('counts join applications under the enterprise, not the approvals, never below 0', () => {
    const entries = buildServiceEntries(
      inputs({ approvals: { unreadApprovalNotifications: 2 }, enterprise: { pendingInvitations: 1, pendingQuits: 1 } }, { visibleJoinApplications: 3 }),
    )
    expect(Object.fromEntries(entries.map((e) => [e.id, e.count]))).toEqual({ enterprise: 5 })
  })

  it('the report entry takes the later of the service time and the last local report', () => {
    const [report] = buildServiceEntries(
      inputs({ help: { lastActiveAt: '2026-01-01T00:00:00Z', reportLastActiveAt: null } }, { reportLocalActiveAt: '2026-02-01T00:00:00Z' }),
    ).filter((e) => e.id === 'report')
    expect(report.lastActiveAt).toBe('2026-02-01T00:00:00Z')
  })
})

describe('the aggregated entry', () => {
  it('is absent without service entries', () => {
    expect(buildAggregatedEntry(buildServiceEntries(inputs({})))).toBeNull()
  })

  it('with two unread feedback replies as the newest news shows the feedback title and description', () => {
    const entries = buildServiceEntries(
      inputs({
        help: { unreadFeedbackReplies: 2, feedbackLastActiveAt: '2026-03-02T00:00:00Z' },
        calendar: { lastActiveAt: '2026-03-01T00:00:00Z' },
      }),
    )
    const agg = buildAggregatedEntry(entries)
    expect(agg).toMatchObject({ id: 'service-notifications', title: '服务通知', count: 2, desc: '反馈回复：2 条新回复', lastActiveAt: '2026-03-02T00:00:00Z', target: '/service-notifications' })
  })

  it('leads with the newest entry that has a count, and sums every count', () => {
    const entries = buildServiceEntries(
      inputs({
        calendar: { lastActiveAt: '2026-03-09T00:00:00Z' },
        system: { unreadSystemNotifications: 1, lastActiveAt: '2026-03-05T00:00:00Z' },
        groups: { pendingJoinRequests: 4, lastActiveAt: '2026-03-01T00:00:00Z' },
      }),
    )
    expect(buildAggregatedEntry(entries)).toMatchObject({ count: 5, desc: '系统通知：1 条新通知', lastActiveAt: '2026-03-09T00:00:00Z' })
  })

  it('shows only the first title when nothing is pending', () => {
    const entries = buildServiceEntries(inputs({ calendar: { lastActiveAt: '2026-03-09T00:00:00Z' } }))
    expect(buildAggregatedEntry(entries)).toMatchObject({ count: 0, desc: '日程提醒' })
  })
})

describe('new friends', () => {
  it.each([
    [0, null, null],
    [0, '2026-01-01T00:00:00Z', '点击查看'],
    [3, null, '3 条新申请'],
  ])('count %s, last activity %s → %s', (count, at, desc) => {
    const entry = buildNewFriendsEntry(inputs({ contacts: { lastActiveAt: at } }, { pendingFriendRequests: count }))
    expect(entry?.desc ?? null).toBe(desc)
  })
})
