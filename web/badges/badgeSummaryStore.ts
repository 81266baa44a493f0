// The signed-in account's badge summary. Fetches are single-flight and spaced out; local patches
// (from pushes) made while a fetch runs win over that fetch's older reply.
import { defineStore } from 'pinia'
import { badgeSummaryAPI } from './api'
import {
  count,
  defaultBadgeSummary,
  mergeBadgePatch,
  normalizeBadgeSummary,
  totalUnreadOf,
  type BadgeSection,
  type BadgeSummary,
  type BadgeSummaryPatch,
} from './badgeSummary'

export const DEFAULT_MIN_INTERVAL = 30_000
/** Even a forced fetch waits this long after the last one. */
export const FETCH_FLOOR = 4_000

export interface FetchSummaryOptions {
  force?: boolean
  minIntervalMs?: number
}

// Not reactive: bookkeeping of the fetch in flight and of local patches.
let inflight: Promise<void> | null = null
let seq = 0
let approvalsPatchedAt = 0
let momentsPatchedAt = 0
let afterFetch: (() => void) | null = null
// Raised by reset: a reply to a fetch of the previous account is dropped.
let generation = 0

/** Called after every stored fetch (the message store pushes its own conversation totals). */
export function onBadgeSummaryFetched(fn: (() => void) | null): void {
  afterFetch = fn
}

export const useBadgeSummaryStore = defineStore('badgeSummary', {
  state: () => ({
    summary: defaultBadgeSummary() as BadgeSummary,
    loading: false,
    lastFetchedAt: 0,
  }),
  getters: {
    totalUnreadCount: (s): number => totalUnreadOf(s.summary),
  },
  actions: {
    fetchSummary(opts: FetchSummaryOptions = {}): Promise<void> {
      if (inflight) return inflight
      const min = typeof opts.minIntervalMs === 'number' && Number.isFinite(opts.minIntervalMs) ? Math.max(0, opts.minIntervalMs) : DEFAULT_MIN_INTERVAL
      const wait = opts.force ? FETCH_FLOOR : Math.max(FETCH_FLOOR, min)
      if (this.lastFetchedAt > 0 && Date.now() - this.lastFetchedAt < wait) return Promise.resolve()
      const startedAt = ++seq
      const gen = generation
      this.loading = true
      inflight = (async () => {
        try {
          const reply = (await badgeSummaryAPI.getSummary()) as { data?: unknown } | null
          const data = reply && typeof reply === 'object' ? reply.data : null
          if (gen !== generation || !data || typeof data !== 'object') return
          const next = normalizeBadgeSummary(data)
          if (approvalsPatchedAt > startedAt) {
            next.approvals.unreadApprovalNotifications = this.summary.approvals.unreadApprovalNotifications
            approvalsPatchedAt = 0
          }
          if (momentsPatchedAt > startedAt) {
            next.moments.unreadLikesAndComments = this.summary.moments.unreadLikesAndComments
            momentsPatchedAt = 0
          }
          this.summary = next
          this.lastFetchedAt = Date.now()
          afterFetch?.()
        } catch (e) {
          console.warn('[badges] summary fetch failed:', e instanceof Error ? e.message : String(e))
        } finally {
          if (gen === generation) {
            this.loading = false
            inflight = null
          }
        }
      })()
      return inflight
    },

    patch(part: BadgeSummaryPatch): void {
      if (part.approvals && 'unreadApprovalNotifications' in part.approvals) approvalsPatchedAt = ++seq
      if (part.moments && 'unreadLikesAndComments' in part.moments) momentsPatchedAt = ++seq
      this.summary = mergeBadgePatch(this.summary, part)
    },

    /** Moves one counter by a step, never below 0; `groups.byGroupId` moves the given group's entry. */
    adjust(section: string, field: string, delta: number, groupId?: string): void {
      const step = Math.trunc(Number(delta))
      if (!step || !Object.prototype.hasOwnProperty.call(this.summary, section)) return
      const current = this.summary[section as BadgeSection] as Record<string, unknown>
      if (section === 'groups' && field === 'byGroupId') {
        if (!groupId) return
        const byGroupId = { ...this.summary.groups.byGroupId }
        const next = Math.max(0, count(byGroupId[groupId]) + step)
        if (next > 0) byGroupId[groupId] = next
        else delete byGroupId[groupId]
        this.patch({ groups: { byGroupId } })
        return
      }
      if (typeof current[field] !== 'number') return
      this.patch({ [section]: { [field]: Math.max(0, count(current[field]) + step) } } as BadgeSummaryPatch)
    },

    reset(): void {
      generation++
      this.summary = defaultBadgeSummary()
      this.loading = false
      this.lastFetchedAt = 0
      inflight = null
      approvalsPatchedAt = 0
      momentsPatchedAt = 0
    },
  },
})
