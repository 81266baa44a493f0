// Pending join-request counts of the groups the user owns or administers.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { announceLoaded } from '@/core/loadedParts'
import { groupAPI } from './api'
import { totalOf } from './api'
import { useGroupStore } from './groupStore'
import { groupIdOf } from './rules'

export const useGroupJoinRequestStore = defineStore('groupJoinRequest', () => {
  const pendingByGroupId = shallowRef<Record<string, number>>({})
  const loading = ref(false)
  const lastRefreshedAt = ref(0)
  let running: Promise<void> | null = null

  const totalPendingCount = computed(() => Object.values(pendingByGroupId.value).reduce((a, b) => a + b, 0))

  function setPendingCount(groupId: string, count: unknown): void {
    const n = typeof count === 'number' && Number.isFinite(count) ? Math.max(0, count) : 0
    pendingByGroupId.value = { ...pendingByGroupId.value, [groupId]: n }
  }

  function adjustPendingCount(groupId: string, delta: number): void {
    setPendingCount(groupId, (pendingByGroupId.value[groupId] ?? 0) + delta)
  }

  async function run(): Promise<void> {
    loading.value = true
    try {
      const groups = useGroupStore()
      if (!groups.groups.length) {
        const reply = await groupAPI.getGroups()
        if (reply.success) {
          const d = reply.data as Record<string, unknown> | unknown[] | undefined
          const list = Array.isArray(d) ? d : Array.isArray((d as Record<string, unknown>)?.groups) ? ((d as Record<string, unknown>).groups as unknown[]) : []
          groups.setGroups(list as Record<string, unknown>[])
        }
      }
      const managed = groups.groups.filter((g) => (g.role ?? g.userRole) === 'owner' || (g.role ?? g.userRole) === 'admin')
      const next: Record<string, number> = {}
      await Promise.all(
        managed.map(async (g) => {
          const id = groupIdOf(g)
          const reply = await groupAPI.getJoinRequests(id, { page: 1, limit: 1 })
          next[id] = reply.success ? Math.max(0, totalOf(reply.data) ?? 0) : 0
        }),
      )
      pendingByGroupId.value = next
      lastRefreshedAt.value = Date.now()
    } finally {
      loading.value = false
    }
  }

  /** One refresh at a time; skipped within `minIntervalMs` of the last unless forced. */
  function refresh(options: { force?: boolean; minIntervalMs?: number } = {}): Promise<void> {
    if (running) return running
    const interval = Math.max(0, options.minIntervalMs ?? 30_000)
    const hasCounts = Object.keys(pendingByGroupId.value).length > 0
    if (!options.force && hasCounts && Date.now() - lastRefreshedAt.value < interval) return Promise.resolve()
    running = run().finally(() => {
      running = null
    })
    return running
  }

  function reset(): void {
    pendingByGroupId.value = {}
    lastRefreshedAt.value = 0
  }

  return { pendingByGroupId, loading, lastRefreshedAt, totalPendingCount, setPendingCount, adjustPendingCount, refresh, reset }
})

announceLoaded('groupJoinRequestStore', useGroupJoinRequestStore)
