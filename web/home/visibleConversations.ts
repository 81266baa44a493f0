// Which conversations a list may show: not groups the user left or that are gone, not visitor
// chats outside customer-service mode, not people the user blocked, not enterprise groups of
// another enterprise. The chat view, forwarding and moment sharing reuse the same filter.
import { computed, toValue, type ComputedRef, type MaybeRefOrGetter } from 'vue'
import { useUserStore } from '@/account'
import type { Conversation } from '@/models/conversation'
import { useBlacklist } from '@/contacts'

export interface VisibleOptions {
  includeCsVisitor?: boolean
}

export interface VisibleContext {
  currentEnterpriseId: string | null
  isBlacklisted(userId: string): boolean
}

type ConversationLike = Pick<Conversation, 'id'> & Partial<Conversation>

const rec = (v: unknown): Record<string, unknown> | null => (v && typeof v === 'object' ? (v as Record<string, unknown>) : null)

export function isCsVisitor(c: ConversationLike): boolean {
  return c.conversationType === 'cs_visitor' || c.type === 'cs_visitor'
}

export function isGroup(c: ConversationLike): boolean {
  return c.conversationType === 'group' || c.type === 'group'
}

/** A group the user cannot enter any more: removed, inactive, closed to them or dissolved. */
export function isRemovedGroup(c: ConversationLike): boolean {
  if (!isGroup(c)) return false
  if (c.removedFromConversation === true || c.selfIsActive === false || c.canEnter === false) return true
  if (c.status === 'dissolved') return true
  return rec(c.groupInfo)?.status === 'dissolved'
}

function isOneToOne(c: ConversationLike): boolean {
  return c.conversationType === 'user' || c.type === 'user' || c.type === 'private'
}

export function visibleConversations<T extends ConversationLike>(list: readonly T[], ctx: VisibleContext, opts: VisibleOptions = {}): T[] {
  return list.filter((c) => {
    if (isRemovedGroup(c)) return false
    if (isCsVisitor(c)) return opts.includeCsVisitor === true
    if (isOneToOne(c)) {
      const target = String(c.targetId ?? '').trim()
      if (target && ctx.isBlacklisted(target)) return false
    }
    if (c.groupType === 'enterprise' || c.groupType === 'department') {
      const own = c.enterpriseId ? String(c.enterpriseId) : ''
      if (own && own !== (ctx.currentEnterpriseId ?? '')) return false
    }
    return true
  })
}

export function useVisibleConversations<T extends ConversationLike>(
  list: MaybeRefOrGetter<readonly T[]>,
  opts: MaybeRefOrGetter<VisibleOptions> = {},
): ComputedRef<T[]> {
  const user = useUserStore()
  const { blacklistedUserIdSet } = useBlacklist()
  return computed(() => {
    // Read once per pass: the filter runs over every conversation.
    const blocked = blacklistedUserIdSet.value
    return visibleConversations(
      toValue(list),
      { currentEnterpriseId: user.currentEnterpriseId ? String(user.currentEnterpriseId) : null, isBlacklisted: (id) => blocked.has(id) },
      toValue(opts),
    )
  })
}
