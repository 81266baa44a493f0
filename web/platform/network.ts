// Network monitoring: online state, a quality estimate, and a queue of actions to retry when the
// connection comes back. Quality comes from the browser's connection information and from timing
// a small request to the service (`configureNetworkProbe`); without any measurement (none
// available, or the probe got no answer) it keeps its last value, "good" at start, so nothing
// degrades on a guess.
import { computed, getCurrentInstance, onMounted, onUnmounted, reactive, ref, toRefs } from 'vue'
import { appFetch } from './appFetch'
import { isDesktopShell } from './host'

export type NetworkQuality = 'excellent' | 'good' | 'fair' | 'poor' | 'offline'

export interface NetworkInfo {
  isOnline: boolean
  connectionType: string
  quality: NetworkQuality
  downloadSpeed: number
  latency: number
  isMetered: boolean
}

export interface StatusEntry {
  timestamp: number
  isOnline: boolean
  quality: NetworkQuality
}

export interface OfflineAction {
  id: string
  action: () => unknown | Promise<unknown>
  retries: number
}

export const PROBE_INTERVAL = 30_000
export const MAX_HISTORY = 50
export const MAX_RETRIES = 3

interface ConnectionInfo extends EventTarget {
  effectiveType?: string
  type?: string
  downlink?: number
  rtt?: number
  saveData?: boolean
}

let probeUrl: () => string | null = () => null

/** Where the probe sends its small timed request (the service's origin); null for none. */
export function configureNetworkProbe(url: () => string | null): void {
  probeUrl = url
}

function connection(): ConnectionInfo | null {
  if (typeof navigator === 'undefined') return null
  const n = navigator as Navigator & { connection?: ConnectionInfo; mozConnection?: ConnectionInfo; webkitConnection?: ConnectionInfo }
  return n.connection ?? n.mozConnection ?? n.webkitConnection ?? null
}

/** Newest recorded entry for `url` that began at or after `started`. */
function newestEntry(url: string, started: number): PerformanceEntry | null {
  const entries = typeof performance.getEntriesByName === 'function' ? performance.getEntriesByName(url, 'resource') : []
  const own = entries[entries.length - 1]
  return own && own.startTime >= started - 1 ? own : null
}

/** How long a probe waits for the browser to record its request once the answer is in. */
export const ENTRY_WAIT_MS = 1000

// The browser records a request's timing a task or more after its promise resolves (for a HEAD,
// when the empty body is done), so the entry is watched for from the start and waited for briefly.
function recordedEntry(url: string, started: number): { entry(): Promise<PerformanceEntry | null>; stop(): void } | null {
  if (typeof PerformanceObserver === 'undefined' || !PerformanceObserver.supportedEntryTypes?.includes('resource')) return null
  let found: PerformanceEntry | null = null
  let wake: (() => void) | null = null
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntriesByName(url)) if (e.startTime >= started - 1) found = e
    if (found) wake?.()
  })
  observer.observe({ type: 'resource' })
  return {
    async entry() {
      found ??= newestEntry(url, started)
      if (!found) {
        await new Promise<void>((resolve) => {
          const timer = setTimeout(() => resolve(), ENTRY_WAIT_MS)
          wake = () => {
            clearTimeout(timer)
            resolve()
          }
        })
      }
      return found ?? newestEntry(url, started)
    },
    stop: () => observer.disconnect(),
  }
}

/** Quality from what was measured: speed in Mbps, latency in ms (null = not measured). */
export function qualityOf(online: boolean, speed: number | null, latency: number | null): NetworkQuality {
  if (!online) return 'offline'
  if (speed == null && latency == null) return 'good'
  const fits = (mbps: number, ms: number) => (speed == null || speed >= mbps) && (latency == null || latency <= ms)
  if (fits(10, 50)) return 'excellent'
  if (fits(5, 100)) return 'good'
  if (fits(1, 200)) return 'fair'
  return 'poor'
}

export function formatSpeed(mbps: number): string {
  return mbps >= 1 ? `${mbps.toFixed(1)} Mbps` : `${Math.round(mbps * 1024)} Kbps`
}

export function formatLatency(ms: number): string {
  if (ms < 50) return '优秀'
  if (ms < 100) return '良好'
  if (ms < 200) return '一般'
  return '较差'
}

const CONNECTION_LABELS: Record<string, string> = {
  'slow-2g': '2G (慢)',
  '2g': '2G',
  '3g': '3G',
  '4g': '4G',
  '5g': '5G',
  wifi: 'WiFi',
  ethernet: '以太网',
  unknown: '未知',
}

export function formatConnectionType(type: string): string {
  return CONNECTION_LABELS[type] ?? CONNECTION_LABELS.unknown
}

export const QUALITY_COLORS: Record<NetworkQuality, string> = {
  excellent: '#10b981',
  good: '#3b82f6',
  fair: '#f59e0b',
  poor: '#ef4444',
  offline: '#6b7280',
}

export interface NetworkOptimizedConfig {
  imageQuality: 'high' | 'medium' | 'low' | 'very-low' | 'cached-only'
  videoQuality: 'hd' | 'sd' | 'low' | 'disabled'
  enablePrefetch: boolean
  cacheStrategy: 'aggressive' | 'normal' | 'conservative' | 'minimal' | 'cache-only'
}

const OPTIMIZED: Record<NetworkQuality, NetworkOptimizedConfig> = {
  excellent: { imageQuality: 'high', videoQuality: 'hd', enablePrefetch: true, cacheStrategy: 'aggressive' },
  good: { imageQuality: 'medium', videoQuality: 'sd', enablePrefetch: true, cacheStrategy: 'normal' },
  fair: { imageQuality: 'low', videoQuality: 'low', enablePrefetch: false, cacheStrategy: 'conservative' },
  poor: { imageQuality: 'very-low', videoQuality: 'disabled', enablePrefetch: false, cacheStrategy: 'minimal' },
  offline: { imageQuality: 'cached-only', videoQuality: 'disabled', enablePrefetch: false, cacheStrategy: 'cache-only' },
}

export interface NetworkMonitorOptions {
  /**
   * Inside a component the monitor runs from its mount to its unmount; elsewhere it starts at
   * once. true starts at once anyway; false leaves starting to the caller (`start`).
   */
  autoStart?: boolean
}

export function useNetworkMonitor(options: NetworkMonitorOptions = {}) {
  const inShell = isDesktopShell()
  const startOnline = inShell || typeof navigator === 'undefined' ? true : navigator.onLine !== false
  const state = reactive({
    isOnline: startOnline,
    connectionType: 'unknown',
    isMetered: false,
    downloadSpeed: 0,
    latency: 0,
    quality: (startOnline ? 'good' : 'offline') as NetworkQuality,
    statusHistory: [] as StatusEntry[],
  })
  const offlineQueue = ref<OfflineAction[]>([])
  /** Quality checks completed so far: the first is the start-up measurement. */
  const checks = ref(0)
  let timer: ReturnType<typeof setInterval> | null = null
  let running = false

  const networkInfo = computed<NetworkInfo>(() => ({
    isOnline: state.isOnline,
    connectionType: state.connectionType,
    quality: state.quality,
    downloadSpeed: state.downloadSpeed,
    latency: state.latency,
    isMetered: state.isMetered,
  }))
  const shouldDegradeFeatures = computed(() => state.quality === 'poor' || state.quality === 'offline' || state.isMetered)

  function record(): void {
    state.statusHistory = [...state.statusHistory, { timestamp: Date.now(), isOnline: state.isOnline, quality: state.quality }].slice(-MAX_HISTORY)
  }

  function readConnection(): { speed: number | null; latency: number | null } {
    const c = connection()
    if (!c) return { speed: null, latency: null }
    state.connectionType = c.type && c.type !== 'cellular' ? c.type : c.effectiveType || 'unknown'
    state.isMetered = c.saveData === true
    return {
      speed: typeof c.downlink === 'number' && c.downlink > 0 ? c.downlink : null,
      latency: typeof c.rtt === 'number' && c.rtt > 0 ? c.rtt : null,
    }
  }

  async function timeProbe(): Promise<number | null> {
    const url = probeUrl()
    if (!url) return null
    const started = performance.now()
    // The request's own time where the page records it: a page busy with start-up would otherwise
    // read as a slow network. Requests the page does not make itself (a shell plug-in) have none.
    const recorded = inShell ? null : recordedEntry(url, started)
    try {
      await appFetch(url, { method: 'HEAD', cache: 'no-store', mode: 'no-cors' })
      const elapsed = performance.now() - started
      const own = recorded ? await recorded.entry() : newestEntry(url, started)
      return Math.round(own && own.duration > 0 && own.duration <= elapsed ? own.duration : elapsed)
    } finally {
      recorded?.stop()
    }
  }

  // `checks` counts up in the same step that sets the quality, so a watcher of the quality sees
  // which check the change came from.
  function settle(quality?: NetworkQuality): NetworkQuality {
    if (quality) state.quality = quality
    checks.value++
    return state.quality
  }

  async function checkNetworkQuality(): Promise<NetworkQuality> {
    if (!state.isOnline) return settle('offline')
    let { speed, latency } = readConnection()
    try {
      const timed = await timeProbe()
      if (timed != null) latency = timed
    } catch (e) {
      // No answer is no measurement: going offline is the browser's events' business, and the
      // request layer reports an unreachable service.
      console.warn('网络质量检测失败:', e instanceof Error ? e.message : String(e))
    }
    if (!state.isOnline) return settle('offline')
    if (speed != null) state.downloadSpeed = Math.round(speed * 100) / 100
    if (latency != null) state.latency = latency
    return settle(speed != null || latency != null ? qualityOf(true, speed, latency) : undefined)
  }

  async function processOfflineQueue(): Promise<{ processed: number; failed: number }> {
    if (!state.isOnline) return { processed: 0, failed: 0 }
    const items = offlineQueue.value
    offlineQueue.value = []
    let failed = 0
    for (const item of items) {
      try {
        await item.action()
      } catch (e) {
        failed++
        console.warn(`离线队列操作失败 (${item.id}):`, e)
        const retries = item.retries + 1
        if (retries < MAX_RETRIES) offlineQueue.value = [...offlineQueue.value, { ...item, retries }]
      }
    }
    return { processed: items.length, failed }
  }

  function addToOfflineQueue(id: string, action: OfflineAction['action']): void {
    offlineQueue.value = [...offlineQueue.value.filter((a) => a.id !== id), { id, action, retries: 0 }]
  }

  function removeFromOfflineQueue(id: string): void {
    offlineQueue.value = offlineQueue.value.filter((a) => a.id !== id)
  }

  function clearOfflineQueue(): void {
    offlineQueue.value = []
  }

  function getNetworkSummary() {
    const recent = state.statusHistory.slice(-10)
    const stability = recent.length ? Math.round((recent.filter((e) => e.isOnline).length / recent.length) * 100) : 100
    return {
      currentStatus: networkInfo.value,
      stability,
      queueLength: offlineQueue.value.length,
      lastStatusChange: state.statusHistory.at(-1)?.timestamp ?? Date.now(),
    }
  }

  function getNetworkOptimizedConfig(): NetworkOptimizedConfig {
    return { ...OPTIMIZED[state.quality] }
  }

  const onOnline = () => {
    state.isOnline = true
    state.quality = 'good'
    record()
    void checkNetworkQuality()
    void processOfflineQueue()
  }
  const onOffline = () => {
    // The shell's own network reaches the service even when the web view thinks it is offline.
    if (inShell) return
    state.isOnline = false
    state.quality = 'offline'
    record()
  }
  const onConnectionChange = () => void checkNetworkQuality()

  function start(): void {
    if (running) return
    running = true
    window.addEventListener('online', onOnline)
    window.addEventListener('offline', onOffline)
    connection()?.addEventListener?.('change', onConnectionChange)
    void checkNetworkQuality()
    timer = setInterval(() => void checkNetworkQuality(), PROBE_INTERVAL)
  }

  function stop(): void {
    if (!running) return
    running = false
    window.removeEventListener('online', onOnline)
    window.removeEventListener('offline', onOffline)
    connection()?.removeEventListener?.('change', onConnectionChange)
    if (timer) clearInterval(timer)
    timer = null
  }

  if (getCurrentInstance() && options.autoStart !== true) {
    onMounted(start)
    onUnmounted(stop)
  } else if (options.autoStart !== false) {
    start()
  }

  return {
    ...toRefs(state),
    offlineQueue,
    checks,
    networkInfo,
    shouldDegradeFeatures,
    checkNetworkQuality,
    addToOfflineQueue,
    removeFromOfflineQueue,
    clearOfflineQueue,
    processOfflineQueue,
    getNetworkSummary,
    getNetworkOptimizedConfig,
    start,
    stop,
  }
}

export type NetworkMonitor = ReturnType<typeof useNetworkMonitor>
