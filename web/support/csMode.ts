// Entering and leaving customer-service mode, and the agent's visitor list in the message store.
import { computed } from 'vue'
import { useUserStore } from '@/account'
import type { Conversation } from '@/models/conversation'
import type { ReceivingStatus } from './api'
import { customerServiceAPI } from './api'
import { useCustomerServiceStore, type Membership } from './csStore'

type Rec = Record<string, unknown>

export function useCustomerServiceFeatureFlag() {
  const user = useUserStore()
  return computed(() => (user.user?.featureFlags as { customerService?: unknown } | undefined)?.customerService === true)
}

/** The desk is offered to users with the feature and at least one domain membership. */
export function useCustomerServiceDeskAvailable() {
  const feature = useCustomerServiceFeatureFlag()
  const store = useCustomerServiceStore()
  return computed(() => feature.value && store.hasAnyMembership)
}

export interface LeaveModePorts {
  memberships(): readonly Membership[]
  setReceiving(domainId: string, status: ReceivingStatus): Promise<{ success: boolean; message?: string }>
  patchReceiving(domainId: string, status: string): void
  exitUiMode(): void
  /** Ghost visitor chats removed, visitor unread counts cleared, visitor routes left. */
  cleanUp(): void
  /** Visitor chats the user still serves (active, reopened or transferred). */
  openSessions(): number
  warn(text: string): void
  texts: { openSessions(count: number): string; stopReceivingFailed: string }
}

export type LeaveOutcome = 'left' | 'refused' | 'failed'

/**
 * Leaving the mode stops receiving in every domain first. When a domain cannot be set to idle the
 * agent would keep being assigned visitors the client no longer shows, so the mode stays on and
 * the user is warned; a forced leave (feature or membership lost) leaves anyway.
 */
export async function leaveCsMode(p: LeaveModePorts, opts: { force?: boolean } = {}): Promise<LeaveOutcome> {
  if (!opts.force) {
    const open = p.openSessions()
    if (open > 0) {
      p.warn(p.texts.openSessions(open))
      return 'refused'
    }
  }
  let failed = false
  for (const m of p.memberships()) {
    const id = m.domain?.id
    if (!id || m.receivingStatus === 'idle') continue
    try {
      const r = await p.setReceiving(id, 'idle')
      if (r.success) p.patchReceiving(id, 'idle')
      else failed = true
    } catch {
      failed = true
    }
  }
  if (failed && !opts.force) {
    p.warn(p.texts.stopReceivingFailed)
    return 'failed'
  }
  p.exitUiMode()
  p.cleanUp()
  return 'left'
}

function timeOf(v: unknown): number {
  if (typeof v === 'number' && Number.isFinite(v)) return v < 1e12 ? v * 1000 : v
  if (typeof v === 'string' && v) {
    const t = Date.parse(v)
    return Number.isFinite(t) ? t : 0
  }
  return 0
}

/** A visitor conversation of the service as a conversation of the message store. */
export function visitorConversation(item: Rec, stored: Partial<Conversation> | undefined, fallbackName: string, now: number): Partial<Conversation> & { id: string } {
  const cs = (item.customerService ?? {}) as Rec
  const last = item.lastMessage
  const preview =
    typeof last === 'string'
      ? last
      : last && typeof last === 'object'
        ? String((last as Rec).text ?? (last as Rec).preview ?? ((last as Rec).content as Rec | undefined)?.text ?? '')
        : ''
  const stats = (item.stats ?? {}) as Rec
  const at = timeOf(stats.lastActiveAt) || timeOf(stats.lastMessageAt) || now
  const unread = Math.max(Number(item.unreadCount) || 0, Number(stored?.unreadCount) || 0)
  return {
    id: String(item.id),
    conversationType: 'cs_visitor',
    type: 'cs_visitor',
    name: String(item.name || '') || fallbackName,
    avatar: String(item.avatar ?? ''),
    lastMessage: preview,
    lastMessageTime: at,
    lastActiveTime: at,
    unreadCount: unread,
    isPinned: item.isPinned === true,
    targetId: String(cs.visitorId || item.id),
    customerService: cs,
    visitorTags: Array.isArray(item.visitorTags) ? (item.visitorTags as string[]) : Array.isArray(cs.visitorTags) ? (cs.visitorTags as string[]) : [],
  }
}

export async function loadVisitorList(domainId: string): Promise<Rec[] | null> {
  const r = await customerServiceAPI.listConversations({ domainId, limit: 100 })
  if (!r.success) return null
  const items = (r.data as { items?: unknown } | undefined)?.items
  return Array.isArray(items) ? (items as Rec[]) : []
}
