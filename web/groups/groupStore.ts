// The groups the user has open: the group list, the current group and each group's members.
// Nothing is kept in browser storage; an account change forgets it all.
import { defineStore } from 'pinia'
import { shallowRef } from 'vue'
import { announceLoaded } from '@/core/loadedParts'
import { groupIdOf, readMember, withMemberProfile, type GroupMember, type GroupRecord } from './rules'

type Rec = Record<string, unknown>

export const useGroupStore = defineStore('group', () => {
  const groups = shallowRef<GroupRecord[]>([])
  const currentGroup = shallowRef<GroupRecord | null>(null)
  const groupMembers = shallowRef<Record<string, GroupMember[]>>({})

  function setGroups(list: readonly Rec[]): void {
    groups.value = list.map((g) => ({ ...g, id: groupIdOf(g) }) as GroupRecord).filter((g) => g.id)
  }

  function addGroup(g: Rec): void {
    const rec = { ...g, id: groupIdOf(g) } as GroupRecord
    if (!rec.id) return
    const i = groups.value.findIndex((x) => x.id === rec.id)
    groups.value = i >= 0 ? groups.value.map((x, j) => (j === i ? rec : x)) : [...groups.value, rec]
  }

  function updateGroup(id: string, patch: Rec): void {
    groups.value = groups.value.map((g) => (g.id === id ? ({ ...g, ...patch } as GroupRecord) : g))
    if (currentGroup.value?.id === id) currentGroup.value = { ...currentGroup.value, ...patch } as GroupRecord
  }

  function removeGroup(id: string): void {
    groups.value = groups.value.filter((g) => g.id !== id && g.groupId !== id)
    if (id in groupMembers.value) {
      const next = { ...groupMembers.value }
      delete next[id]
      groupMembers.value = next
    }
  }

  function setCurrentGroup(g: GroupRecord | null): void {
    currentGroup.value = g
  }

  /** Takes raw member records or read members; keeps those with a user id. */
  function setGroupMembers(groupId: string, list: readonly Rec[]): void {
    const members = list.map(readMember).filter((m): m is GroupMember => !!m)
    groupMembers.value = { ...groupMembers.value, [groupId]: members }
  }

  function getGroupMembers(groupId: string): GroupMember[] {
    return groupMembers.value[groupId] ?? []
  }

  function addGroupMember(groupId: string, member: Rec): void {
    const m = readMember(member)
    if (!m || getGroupMembers(groupId).some((x) => x.userId === m.userId)) return
    groupMembers.value = { ...groupMembers.value, [groupId]: [...getGroupMembers(groupId), m] }
  }

  function removeGroupMember(groupId: string, userId: string): void {
    groupMembers.value = { ...groupMembers.value, [groupId]: getGroupMembers(groupId).filter((m) => m.userId !== userId) }
  }

  /** A person's new name or picture reaches their entry in every group held. */
  function updateMemberProfile(userId: string, fields: { nickname?: string; avatar?: string }): void {
    let next: Record<string, GroupMember[]> | null = null
    for (const [groupId, list] of Object.entries(groupMembers.value)) {
      const patched = withMemberProfile(list, userId, fields)
      if (patched === list) continue
      next ??= { ...groupMembers.value }
      next[groupId] = patched as GroupMember[]
    }
    if (next) groupMembers.value = next
  }

  function getMember(groupId: string, userId: string): GroupMember | undefined {
    return getGroupMembers(groupId).find((m) => m.userId === userId)
  }

  /** The user's role in the group, empty when unknown. */
  function memberRole(groupId: string, userId: string): string {
    return getMember(groupId, userId)?.role ?? ''
  }

  function getGroupsByType(type: string): GroupRecord[] {
    return groups.value.filter((g) => g.type === type)
  }

  function searchGroups(keyword: string): GroupRecord[] {
    const k = keyword.toLowerCase()
    return groups.value.filter((g) => String(g.name ?? '').toLowerCase().includes(k) || String(g.description ?? '').toLowerCase().includes(k))
  }

  function reset(): void {
    groups.value = []
    currentGroup.value = null
    groupMembers.value = {}
  }

  return {
    groups,
    currentGroup,
    groupMembers,
    setGroups,
    addGroup,
    updateGroup,
    removeGroup,
    setCurrentGroup,
    setGroupMembers,
    getGroupMembers,
    addGroupMember,
    removeGroupMember,
    updateMemberProfile,
    getMember,
    memberRole,
    getGroupsByType,
    searchGroups,
    reset,
  }
})

export type GroupStore = ReturnType<typeof useGroupStore>

announceLoaded('groupStore', useGroupStore)
