// Stand-ins for the platform's app fetch and network monitor until platform/ has them.
import { computed, onMounted, onUnmounted, ref, type ComputedRef } from 'vue'
import type { NetworkRecord } from './report'

export function appFetch(input: string, init?: RequestInit): Promise<Response> {
  return fetch(input, init)
}

interface ConnectionInfo extends EventTarget {
  type?: string
  effectiveType?: string
  downlink?: number
  rtt?: number
  saveData?: boolean
}

export function useNetworkInfo(): ComputedRef<NetworkRecord> {
  const tick = ref(0)
  const bump = () => tick.value++
  const conn = () => (typeof navigator !== 'undefined' ? (navigator as Navigator & { connection?: ConnectionInfo }).connection : undefined)
  onMounted(() => {
    window.addEventListener('online', bump)
    window.addEventListener('offline', bump)
    conn()?.addEventListener?.('change', bump)
  })
  onUnmounted(() => {
    window.removeEventListener('online', bump)
    window.removeEventListener('offline', bump)
    conn()?.removeEventListener?.('change', bump)
  })
  return computed(() => {
    void tick.value
    const c = conn()
    const online = typeof navigator === 'undefined' || navigator.onLine !== false
    return {
      isOnline: online,
      connectionType: (c?.type && c.type !== 'cellular' ? c.type : c?.effectiveType) || 'unknown',
      quality: online ? 'good' : 'offline',
      downloadSpeed: c?.downlink ?? 0,
      latency: c?.rtt ?? 0,
      isMetered: c?.saveData === true,
    }
  })
}
