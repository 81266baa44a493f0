// The attendance pages' view of the user's current enterprise: loaded when the list is empty,
// restored when none is current.
import { computed, ref } from 'vue'
import { useEnterpriseStore } from '@/enterprise'

export function useEnterpriseReady() {
  const enterprises = useEnterpriseStore()
  const loading = ref(false)
  const current = computed(() => {
    const e = enterprises.currentEnterprise as Record<string, unknown> | null
    return e && e.id !== undefined && e.id !== null ? { id: String(e.id), name: String(e.name ?? '') } : null
  })

  async function ensure(): Promise<void> {
    loading.value = true
    try {
      if (!enterprises.enterprises.length) await enterprises.fetchMyEnterprises()
      if (!enterprises.currentEnterprise) enterprises.restoreCurrentEnterprise()
    } catch {
      /* the page shows the join hint */
    } finally {
      loading.value = false
    }
  }

  /** Makes the enterprise with that id current when it is one of the user's. */
  function choose(id: string): void {
    const found = enterprises.enterprises.find((e) => String((e as Record<string, unknown>).id) === id)
    if (found) enterprises.setCurrentEnterprise(found)
  }

  return { current, loading, ensure, choose }
}
