// Members of the groups the user has open: who is in a group and with which role.
import { defineStore } from 'pinia'
import { shallowRef } from 'vue'

type Rec = Record<string, unknown>

export interface GroupMember {
  userId: string
  role: string
  nickname?: string
  groupNickname?: string
  username?: string
  avatar?: string
  [k: string]: unknown
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

function toMember(r: Rec): GroupMember | null {
  const user = r.userId && typeof r.userId === 'object' ? (r.userId as Rec) : r.user && typeof r.user === 'object' ? (r.user as Rec) : null
  const userId = text(user ? user._id ?? user.id : r.userId ?? r.id)
  if (!userId) return null
  return {
    ...(user ?? {}),
    ...r,
    userId,
    role: text(r.role) || 'member',
    nickname: text(r.nickname) || text(user?.nickname),
    groupNickname: text(r.groupNickname),
    username: text(r.username) || text(user?.username),
    avatar: text(r.avatar) || text(user?.avatar),
  }
}

export const useGroupStore = defineStore('groups', () => {
  const members = shallowRef<Record<string, GroupMember[]>>({})

  function setGroupMembers(groupId: string, list: Rec[]): void {
    members.value = { ...members.value, [groupId]: list.map(toMember).filter((m): m is GroupMember => !!m) }
  }

  function getGroupMembers(groupId: string): GroupMember[] {
    return members.value[groupId] ?? []
  }

  function getMember(groupId: string, userId: string): GroupMember | undefined {
    return getGroupMembers(groupId).find((m) => m.userId === userId)
  }

  /** The user's role in the group, empty when unknown. */
  function memberRole(groupId: string, userId: string): string {
    return getMember(groupId, userId)?.role ?? ''
  }

  function reset(): void {
    members.value = {}
  }

  return { members, setGroupMembers, getGroupMembers, getMember, memberRole, reset }
})
