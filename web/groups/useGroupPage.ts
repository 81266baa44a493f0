// What every group page shares: the signed-in user, the group read by the route's id, the rule
// context, the member list, and the one reaction to "not in this group any more".
import { computed, ref, shallowRef } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRouter } from 'vue-router'
import { useUserStore } from '@/account'
import { toast } from '@/core/toast'
import { useConversationStore, useMessageStore } from '@/messaging'
import { groupAPI } from './api'
import { useGroupStore } from './groupStore'
import { isNotInGroup, readMembers, ruleContext, sortMembers, type GroupMember, type GroupRecord } from './rules'

let warnedAt = 0

/** Drops the group and its conversation, warns once and opens the group list. */
export function leaveGroupLocally(groupId: string, conversationId: string | undefined, warn: string | null, router: ReturnType<typeof useRouter>): void {
  useGroupStore().removeGroup(groupId)
  if (conversationId) useMessageStore().deleteConversation(conversationId)
  // Two replies of one page can both say so: one warning.
  if (warn && Date.now() - warnedAt > 2000) {
    warnedAt = Date.now()
    toast.warning(warn)
  }
  void router.replace('/groups')
}

export function useGroupPage() {
  const { t } = useI18n()
  const router = useRouter()
  const user = useUserStore()
  const store = useGroupStore()
  const myId = computed(() => String(user.user?.id ?? ''))
  const group = shallowRef<GroupRecord | null>(null)
  const members = shallowRef<GroupMember[]>([])
  const loading = ref(false)
  const anonymousChatMode = ref<string | undefined>(undefined)
  /** Set once a reply said the user is out of the group (the page is on its way to the list). */
  const gone = ref(false)
  const ctx = computed(() => ruleContext(group.value, myId.value, anonymousChatMode.value))
  const sorted = computed(() => sortMembers(members.value, myId.value))

  /** Handles a failed group reply; true when it meant the user is out of the group. */
  function notInGroup(result: { message: string; status?: number }, groupId: string): boolean {
    if (!isNotInGroup(result.message) && !(result.status === 403 && isNotInGroup(result.message, 403, true))) return false
    gone.value = true
    leaveGroupLocally(groupId, group.value?.conversationId, t('message.errors.not_in_group'), router)
    return true
  }

  async function loadGroup(query: { groupId?: string; conversationId?: string }): Promise<GroupRecord | null> {
    const reply = await groupAPI.getGroupDetail(query)
    if (!reply.success || !reply.data) {
      notInGroup(reply, query.groupId || query.conversationId || '')
      return null
    }
    const g = { ...reply.data, id: String(reply.data.id ?? reply.data.groupId ?? reply.data._id ?? '') } as GroupRecord
    group.value = g
    store.setCurrentGroup(g)
    return g
  }

  /** Reads members (limit ≤ 2000) into the page and the store; null on failure. */
  async function loadMembers(groupId: string, limit = 500): Promise<GroupMember[] | null> {
    const reply = await groupAPI.getGroupMembers(groupId, { page: 1, limit })
    if (!reply.success) {
      notInGroup(reply, groupId)
      return null
    }
    const list = readMembers(reply.data)
    members.value = list
    store.setGroupMembers(groupId, list)
    return list
  }

  /**
   * Saves a stored picture as the group's avatar and copies it into the group store and the
   * group's conversation; the service's refusal text (or the page's failure text) is shown.
   */
  async function saveAvatar(url: string, failKey = 'group.groupDetail.toast.avatarUpdateFailed', okKey = 'group.groupDetail.toast.avatarUpdateSuccess'): Promise<boolean> {
    const g = group.value
    if (!g) return false
    const reply = await groupAPI.updateGroup(g.id, { avatar: url })
    if (!reply.success) {
      if (!notInGroup(reply, g.id)) toast.error(reply.message || t(failKey))
      return false
    }
    group.value = { ...g, avatar: url }
    store.updateGroup(g.id, { avatar: url })
    if (g.conversationId) {
      void useMessageStore().updateConversation(g.conversationId, { avatar: url } as never)
      const conversations = useConversationStore()
      if (conversations.getConversationById(g.conversationId)) conversations.addOrUpdateConversation({ id: g.conversationId, avatar: url })
    }
    toast.success(t(okKey))
    return true
  }

  return { t, router, myId, group, members, sorted, loading, ctx, anonymousChatMode, gone, loadGroup, loadMembers, notInGroup, saveAvatar }
}

/** A display name for a member: group nickname, nickname, name, username. */
export function memberName(m: Partial<GroupMember> | null | undefined): string {
  if (!m) return ''
  return String(m.groupNickname || m.enterpriseDisplayName || m.nickname || m.name || m.username || m.userId || '')
}
