import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import NetworkStatus from './NetworkStatus.vue'
import { PROBE_INTERVAL, configureNetworkProbe } from '@/platform/network'
import { LIVE_REGION_ID } from '@/core/announcer'

beforeEach(() => {
  vi.useFakeTimers()
  configureNetworkProbe(() => null)
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true })
})
afterEach(() => {
  vi.useRealTimers()
  delete (navigator as { connection?: unknown }).connection
  document.getElementById(LIVE_REGION_ID)?.remove()
})

/** The browser's connection estimate: 2 Mbps at 150 ms reads as "fair", 0.5 Mbps at 400 ms as "poor". */
function estimate(downlink: number, rtt: number) {
  Object.defineProperty(navigator, 'connection', {
    configurable: true,
    value: { downlink, rtt, effectiveType: '4g', addEventListener() {}, removeEventListener() {} },
  })
}
const region = () => document.getElementById(LIVE_REGION_ID)

function goOffline() {
  window.dispatchEvent(new Event('offline'))
  return nextTick()
}

describe('NetworkStatus', () => {
  it('stays hidden at start, shows going offline, reports the change, and hides after 5 s', async () => {
    const w = mount(NetworkStatus)
    expect(w.find('.network-status').exists()).toBe(false)
    await goOffline()
    expect(w.get('.ns-text').text()).toBe('网络已断开')
    expect(w.emitted('statusChange')?.[0]).toEqual(['offline', false])
    await vi.advanceTimersByTimeAsync(5000)
    expect(w.find('.network-status').exists()).toBe(false)
    w.unmount()
  })

  it('shows the pending actions with a retry button, and a closed banner stays closed', async () => {
    const w = mount(NetworkStatus, { props: { persistent: true } })
    await goOffline()
    const monitor = (w.vm as unknown as { monitor: { addToOfflineQueue(id: string, a: () => void): void } }).monitor
    monitor.addToOfflineQueue('send-1', () => {})
    monitor.addToOfflineQueue('send-2', () => {})
    await nextTick()
    expect(w.get('.ns-text').text()).toBe('网络已断开，2 个操作待重试')
    expect(w.get('.ns-retry').text()).toBe('重试 2 个离线操作')
    await w.get('button[aria-label="关闭网络状态提示"]').trigger('click')
    await vi.advanceTimersByTimeAsync(10_000)
    expect(w.find('.network-status').exists()).toBe(false)
    w.unmount()
  })

  it('a start-up measurement that finds nothing wrong shows and says nothing; a later drop does, then the region is polite again', async () => {
    estimate(2, 150)
    const w = mount(NetworkStatus)
    await vi.advanceTimersByTimeAsync(0)
    expect(w.emitted('statusChange')?.at(-1)).toEqual(['fair', true])
    expect(w.find('.network-status').exists()).toBe(false)
    expect(region()?.getAttribute('aria-live') ?? 'polite').toBe('polite')
    expect(region()?.textContent ?? '').toBe('')

    estimate(0.5, 400)
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL)
    expect(w.get('.ns-text').text()).toBe('网络连接较差')
    expect(region()?.getAttribute('aria-live')).toBe('assertive')
    expect(region()?.textContent).toBe('网络连接较差')
    await vi.advanceTimersByTimeAsync(1000)
    expect(region()?.getAttribute('aria-live')).toBe('polite')

    // A later fall to "fair" is a change and shows.
    estimate(20, 10)
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL)
    expect(w.find('.network-status').exists()).toBe(false)
    estimate(2, 150)
    await vi.advanceTimersByTimeAsync(PROBE_INTERVAL)
    expect(w.get('.ns-text').text()).toBe('网络连接一般')
    w.unmount()
  })

  it('a start-up measurement that finds a poor network shows it', async () => {
    estimate(0.5, 400)
    const w = mount(NetworkStatus)
    await vi.advanceTimersByTimeAsync(0)
    expect(w.get('.ns-text').text()).toBe('网络连接较差')
    w.unmount()
  })

  it('hides again when the connection comes back', async () => {
    const w = mount(NetworkStatus, { props: { persistent: true } })
    await goOffline()
    window.dispatchEvent(new Event('online'))
    await nextTick()
    expect(w.find('.network-status').exists()).toBe(false)
    expect(w.emitted('statusChange')?.at(-1)).toEqual(['good', true])
    w.unmount()
  })
})
