import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { NATIVE_INVOKE_TIMEOUT, NativeMessageType } from './nativeBridge'
import { installFakeNativeHost, type FakeNativeHost } from './testSupport'

let host: FakeNativeHost
beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  host?.restore()
  vi.useRealTimers()
})

describe('NativeBridge requests', () => {
  it('numbers requests per page and answers each by its id, in any order', async () => {
    host = installFakeNativeHost('android')
    vi.setSystemTime(1_700_000_000_000)
    const a = host.bridge.invoke('CHECK_MEDIA_PERMISSION')
    const b = host.bridge.invoke('CHECK_PUSH_PERMISSION')
    expect(host.sent.map((m) => m.requestId)).toEqual(['req_1_1700000000000', 'req_2_1700000000000'])
    host.deliver(JSON.stringify({ type: 'CHECK_PUSH_PERMISSION', requestId: host.sent[1].requestId, payload: { b: 1 } }))
    host.deliver({ type: 'CHECK_MEDIA_PERMISSION', requestId: host.sent[0].requestId, payload: { a: 1 } })
    await expect(a).resolves.toEqual({ a: 1 })
    await expect(b).resolves.toEqual({ b: 1 })
    expect(host.bridge.pendingCount()).toBe(0)
  })

  it('times out after 10 s; a late reply then goes to the handlers of its type', async () => {
    host = installFakeNativeHost('android')
    const p = host.bridge.invoke('OPEN_AUTO_START_SETTINGS')
    const late = vi.fn()
    host.bridge.on('OPEN_AUTO_START_SETTINGS', late)
    vi.advanceTimersByTime(NATIVE_INVOKE_TIMEOUT - 1)
    expect(host.bridge.pendingCount()).toBe(1)
    vi.advanceTimersByTime(1)
    await expect(p).rejects.toThrow('NativeBridge invoke timeout: OPEN_AUTO_START_SETTINGS')
    host.reply('OPEN_AUTO_START_SETTINGS', { opened: true })
    expect(late).toHaveBeenCalledWith({ opened: true })
  })

  it('rejects with the reply payload error, and resolves a reply without a payload', async () => {
    host = installFakeNativeHost('ios')
    const failing = host.bridge.invoke('REQUEST_MEDIA_PERMISSION', { mediaType: 'video' })
    host.reply('REQUEST_MEDIA_PERMISSION', { error: 'x' })
    await expect(failing).rejects.toThrow('x')
    const bare = host.bridge.invoke('OPEN_NOTIFICATION_SETTINGS')
    host.deliver({ type: 'OPEN_NOTIFICATION_SETTINGS', requestId: host.sent.at(-1)!.requestId })
    await expect(bare).resolves.toBeUndefined()
  })
})

describe('NativeBridge inbound messages', () => {
  it('calls handlers in order, isolates a throwing one, and drops unparseable text', () => {
    host = installFakeNativeHost('android')
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    const order: string[] = []
    host.bridge.on('INCOMING_CALL', () => {
      order.push('first')
      throw new Error('boom')
    })
    const off = host.bridge.on('INCOMING_CALL', (p) => order.push(`second:${(p as { senderId: string }).senderId}`))
    host.deliver('{"type":"INCOMING_CALL","payload":{"senderId":"u1"}}')
    host.deliver('{not json')
    off()
    host.deliver({ type: 'INCOMING_CALL', payload: { senderId: 'u2' } })
    host.bridge.off('INCOMING_CALL')
    host.deliver({ type: 'INCOMING_CALL', payload: { senderId: 'u3' } })
    expect(order).toEqual(['first', 'second:u1', 'first'])
    expect(err.mock.calls.map((c) => c[0])).toEqual([
      '[NativeBridge] Handler error for INCOMING_CALL:',
      '[NativeBridge] Failed to parse message:',
      '[NativeBridge] Handler error for INCOMING_CALL:',
    ])
  })
})

describe('NativeBridge transports and wrappers', () => {
  it('posts to the iOS handler and writes console lines on Android', () => {
    host = installFakeNativeHost('ios')
    host.bridge.setAppBadge(3.7)
    expect(host.sent).toEqual([{ type: 'SET_APP_BADGE', payload: { count: 3 } }])
    host.restore()
    host = installFakeNativeHost('android')
    host.bridge.setAppBadge(-4)
    expect(host.sent).toEqual([{ type: 'SET_APP_BADGE', payload: { count: 0 } }])
  })

  it('gives the fixed answers outside Android without sending', async () => {
    host = installFakeNativeHost('ios')
    expect(await host.bridge.checkPushPermission()).toBeNull()
    expect(await host.bridge.checkMediaPermission()).toBeNull()
    expect(await host.bridge.requestMediaPermission()).toEqual({ granted: false, permanentlyDenied: false })
    expect(await host.bridge.saveImageToAlbum({ dataUrl: 'data:', filename: 'a', extension: 'png' })).toEqual({ saved: false })
    expect(await host.bridge.openAutoStartSettings()).toBe(false)
    host.bridge.openAppSettings()
    expect(host.sent).toEqual([])
  })

  it('answers the Android wrappers from the replies, with defaults for missing fields', async () => {
    host = installFakeNativeHost('android')
    const opened = host.bridge.openAutoStartSettings()
    host.reply(NativeMessageType.OPEN_AUTO_START_SETTINGS, {})
    expect(await opened).toBe(false)
    const media = host.bridge.requestMediaPermission()
    expect(host.sent.at(-1)?.payload).toEqual({ mediaType: 'audio' })
    host.reply(NativeMessageType.REQUEST_MEDIA_PERMISSION, { granted: true })
    expect(await media).toEqual({ granted: true, permanentlyDenied: false })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const push = host.bridge.checkPushPermission()
    vi.advanceTimersByTime(NATIVE_INVOKE_TIMEOUT)
    expect(await push).toBeNull()
    expect(warn).toHaveBeenCalled()
  })
})
