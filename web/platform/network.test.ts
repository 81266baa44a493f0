import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { ENTRY_WAIT_MS, configureNetworkProbe, formatConnectionType, formatLatency, formatSpeed, qualityOf, useNetworkMonitor } from './network'
import { installFakeShell } from './testSupport'

const cleanups: (() => void)[] = []
beforeEach(() => {
  configureNetworkProbe(() => null)
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true })
})
afterEach(() => {
  while (cleanups.length) cleanups.pop()!()
  vi.useRealTimers()
})

function monitor(autoStart = true) {
  const m = useNetworkMonitor({ autoStart })
  cleanups.push(m.stop)
  return m
}

describe('network quality', () => {
  it.each([
    [true, null, null, 'good'],
    [false, 50, 10, 'offline'],
    [true, 10, 50, 'excellent'],
    [true, 10, 51, 'good'],
    [true, 4.9, 20, 'fair'],
    [true, 1, 200, 'fair'],
    [true, 0.9, 20, 'poor'],
    [true, 20, 201, 'poor'],
    [true, null, 80, 'good'],
    [true, 2, null, 'fair'],
  ] as const)('online %s, %s Mbps, %s ms → %s', (online, speed, latency, quality) => {
    expect(qualityOf(online, speed, latency)).toBe(quality)
  })

  it('formats speed, latency and connection types', () => {
    expect([formatSpeed(12.34), formatSpeed(0.5)]).toEqual(['12.3 Mbps', '512 Kbps'])
    expect([49, 99, 199, 200].map(formatLatency)).toEqual(['优秀', '良好', '一般', '较差'])
    expect([formatConnectionType('slow-2g'), formatConnectionType('ethernet'), formatConnectionType('bogus')]).toEqual(['2G (慢)', '以太网', '未知'])
  })
})

describe('useNetworkMonitor', () => {
  it('starts "good" without any measurement, so nothing degrades', async () => {
    const m = monitor()
    expect(await m.checkNetworkQuality()).toBe('good')
    expect(m.shouldDegradeFeatures.value).toBe(false)
  })

  it('times a request to the service and rates the connection by it', async () => {
    configureNetworkProbe(() => 'http://svc.test/')
    let clock = 1000
    const fetchMock = vi.fn(async () => {
      clock += 150
      return new Response(null, { status: 204 })
    })
    vi.stubGlobal('fetch', fetchMock)
    cleanups.push(() => vi.unstubAllGlobals())
    vi.spyOn(performance, 'now').mockImplementation(() => clock)
    const m = monitor(false)
    expect(await m.checkNetworkQuality()).toBe('fair')
    expect(m.latency.value).toBe(150)
    expect(fetchMock).toHaveBeenCalledWith('http://svc.test/', expect.objectContaining({ method: 'HEAD', cache: 'no-store' }))
  })

  it("rates by the request's own recorded time where the page has one, not by a busy page's delay", async () => {
    configureNetworkProbe(() => 'http://svc.test/')
    let clock = 1000
    vi.stubGlobal('fetch', async () => {
      clock += 450 // the answer came quickly, but the page got to it late
      return new Response(null, { status: 204 })
    })
    cleanups.push(() => vi.unstubAllGlobals())
    vi.spyOn(performance, 'now').mockImplementation(() => clock)
    const entry = (startTime: number, duration: number) => ({ name: 'http://svc.test/', entryType: 'resource', startTime, duration }) as PerformanceEntry
    const cases: [PerformanceEntry[], number, string][] = [
      [[entry(1005, 40)], 40, 'excellent'],
      [[entry(400, 40)], 450, 'poor'], // an older request's entry is not this probe's
      [[], 450, 'poor'], // nothing recorded (a shell plug-in made the request)
    ]
    for (const [entries, latency, quality] of cases) {
      clock = 1000
      const byName = vi.spyOn(performance, 'getEntriesByName').mockReturnValue(entries as PerformanceEntryList)
      const m = monitor(false)
      expect(await m.checkNetworkQuality()).toBe(quality)
      expect(m.latency.value).toBe(latency)
      expect(byName).toHaveBeenCalledWith('http://svc.test/', 'resource')
    }
  })

  it('waits briefly for the browser to record the probe after its answer is in', async () => {
    configureNetworkProbe(() => 'http://svc.test/')
    let clock = 1000
    vi.stubGlobal('fetch', async () => {
      clock += 450
      return new Response(null, { status: 204 })
    })
    vi.spyOn(performance, 'now').mockImplementation(() => clock)
    vi.spyOn(performance, 'getEntriesByName').mockReturnValue([])
    // A browser that hands the entry to its observers only some tasks after the fetch resolved.
    let deliverAfter: number | null = null
    const observed: string[] = []
    class LateObserver {
      static supportedEntryTypes = ['resource']
      constructor(private cb: PerformanceObserverCallback) {}
      observe(o: PerformanceObserverInit) {
        observed.push(String(o.type))
        if (deliverAfter == null) return
        const entry = { name: 'http://svc.test/', entryType: 'resource', startTime: 1002, duration: 35 } as PerformanceEntry
        const list = { getEntriesByName: (n: string) => (n === entry.name ? [entry] : []) } as unknown as PerformanceObserverEntryList
        setTimeout(() => this.cb(list, this as unknown as PerformanceObserver), deliverAfter)
      }
      disconnect() {}
    }
    vi.stubGlobal('PerformanceObserver', LateObserver)
    cleanups.push(() => vi.unstubAllGlobals())
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    for (const [after, latency, quality] of [
      [20, 35, 'excellent'],
      [ENTRY_WAIT_MS + 500, 450, 'poor'], // recorded too late to wait for: the elapsed time stands
      [null, 450, 'poor'], // never recorded
    ] as const) {
      clock = 1000
      deliverAfter = after
      const m = monitor(false)
      const result = m.checkNetworkQuality()
      await vi.advanceTimersByTimeAsync(ENTRY_WAIT_MS + 1000)
      expect([await result, m.latency.value]).toEqual([quality, latency])
    }
    expect(observed).toEqual(['resource', 'resource', 'resource'])
  })

  it('takes a probe without an answer as no measurement and logs it', async () => {
    configureNetworkProbe(() => 'http://svc.test/')
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Failed to fetch')
    })
    cleanups.push(() => vi.unstubAllGlobals())
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const m = monitor(false)
    expect(await m.checkNetworkQuality()).toBe('good')
    expect(warn).toHaveBeenCalledWith('网络质量检测失败:', 'Failed to fetch')
    expect(m.shouldDegradeFeatures.value).toBe(false)
  })

  it('rates by the connection information when the browser has it', async () => {
    Object.defineProperty(navigator, 'connection', { configurable: true, value: Object.assign(new EventTarget(), { effectiveType: '3g', downlink: 0.8, rtt: 300, saveData: true }) })
    cleanups.push(() => delete (navigator as unknown as Record<string, unknown>).connection)
    const m = monitor(false)
    expect(await m.checkNetworkQuality()).toBe('poor')
    expect([m.connectionType.value, m.downloadSpeed.value, m.latency.value, m.isMetered.value]).toEqual(['3g', 0.8, 300, true])
    expect(m.shouldDegradeFeatures.value).toBe(true)
  })

  it('goes offline at once in a browser, but ignores the offline event inside a shell', () => {
    const m = monitor()
    window.dispatchEvent(new Event('offline'))
    expect(m.isOnline.value).toBe(false)
    expect(m.quality.value).toBe('offline')
    expect(m.getNetworkSummary()).toMatchObject({ stability: 0, queueLength: 0 })
    const shell = installFakeShell()
    cleanups.push(shell.uninstall)
    const inShell = monitor()
    window.dispatchEvent(new Event('offline'))
    expect(inShell.isOnline.value).toBe(true)
    expect(inShell.getNetworkSummary().stability).toBe(100)
  })

  it('drops an offline action after its third failure and keeps the ones that pass out', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const m = monitor()
    const failing = vi.fn(async () => {
      throw new Error('still down')
    })
    const ok = vi.fn()
    m.addToOfflineQueue('a', failing)
    m.addToOfflineQueue('b', ok)
    await m.processOfflineQueue()
    expect(m.offlineQueue.value.map((a) => [a.id, a.retries])).toEqual([['a', 1]])
    await m.processOfflineQueue()
    await m.processOfflineQueue()
    expect(failing).toHaveBeenCalledTimes(3)
    expect(ok).toHaveBeenCalledTimes(1)
    expect(m.offlineQueue.value).toEqual([])
  })

  it('runs nothing from the queue while offline, and everything when back online', async () => {
    const m = monitor()
    window.dispatchEvent(new Event('offline'))
    const action = vi.fn()
    m.addToOfflineQueue('x', action)
    await m.processOfflineQueue()
    expect(action).not.toHaveBeenCalled()
    window.dispatchEvent(new Event('online'))
    await vi.waitFor(() => expect(action).toHaveBeenCalledTimes(1))
    expect(m.statusHistory.value.map((e) => e.isOnline)).toEqual([false, true])
  })

  it('probes from mount every 30 s and stops at unmount', async () => {
    vi.useFakeTimers()
    configureNetworkProbe(() => 'http://svc.test/')
    const fetchMock = vi.fn(async () => new Response(null))
    vi.stubGlobal('fetch', fetchMock)
    cleanups.push(() => vi.unstubAllGlobals())
    const C = defineComponent({ setup: () => (useNetworkMonitor(), () => h('i')) })
    const w = mount(C)
    expect(fetchMock).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(fetchMock).toHaveBeenCalledTimes(2)
    w.unmount()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(fetchMock).toHaveBeenCalledTimes(2)
  })
})
