import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import NetworkStatus from './NetworkStatus.vue'
import { configureNetworkProbe } from '@/platform/network'

beforeEach(() => {
  vi.useFakeTimers()
  configureNetworkProbe(() => null)
  Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true })
})
afterEach(() => vi.useRealTimers())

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
