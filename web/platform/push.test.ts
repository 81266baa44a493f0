import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { configurePushService, initPushNotifications, registerPushToken, removePushToken, resetPushForTests, TOKEN_REPLY_TIMEOUT } from './push'
import { PUSH_GUIDE_INTERVAL, PUSH_GUIDE_LAST_SHOWN_KEY, resetPushGuideForTests, usePushPermissionGuide } from './pushGuide'
import { nativeBridge, CONSOLE_PREFIX, type NativeBridgeMessage } from './nativeBridge'
import { DEVICE_ID_KEY } from './device'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from './testSupport'

const cleanups: (() => void)[] = []
const sent: NativeBridgeMessage[] = []
const register = vi.fn(async () => ({ data: { success: true } }))
const remove = vi.fn(async () => ({}))
let shell: FakeShell

beforeEach(() => {
  sent.length = 0
  register.mockClear()
  remove.mockClear()
  resetPushForTests()
  resetPushGuideForTests()
  localStorage.clear()
  localStorage.setItem(DEVICE_ID_KEY, 'd'.repeat(32))
  configurePushService({ register, remove })
  cleanups.push(setUserAgent(AGENTS.android))
  shell = installFakeShell()
  cleanups.push(shell.uninstall)
  const log = console.log
  console.log = (first?: unknown, ...rest: unknown[]) => {
    if (typeof first === 'string' && first.startsWith(CONSOLE_PREFIX)) sent.push(JSON.parse(first.slice(CONSOLE_PREFIX.length)))
    else log(first, ...rest)
  }
  cleanups.push(() => (console.log = log))
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  while (cleanups.length) cleanups.pop()!()
  vi.useRealTimers()
})

function answerToken(token: string, asText = true) {
  const req = sent.find((m) => m.type === 'GET_FCM_TOKEN')!
  const reply = { type: 'GET_FCM_TOKEN', requestId: req.requestId, payload: { fcmToken: token } }
  window.__NATIVE_BRIDGE_RECEIVE__?.(asText ? JSON.stringify(reply) : reply)
}

describe('push token', () => {
  it('asks the Android host for a token and registers it with this device\'s id', async () => {
    const done = initPushNotifications()
    await vi.waitFor(() => expect(sent.map((m) => m.type)).toEqual(['GET_FCM_TOKEN']))
    expect(sent[0].requestId).toMatch(/^fcm_\d+$/)
    answerToken('tok-1')
    expect(await done).toBe(true)
    expect(register).toHaveBeenCalledWith({ fcmToken: 'tok-1', deviceId: 'd'.repeat(32), platform: 'android' })
  })

  it('gives up after 5 s without a reply, and leaves other messages to the bridge', async () => {
    vi.useFakeTimers()
    const handler = vi.fn()
    const off = nativeBridge.on('INCOMING_CALL', handler)
    cleanups.push(off)
    const done = initPushNotifications()
    await vi.advanceTimersByTimeAsync(0)
    window.__NATIVE_BRIDGE_RECEIVE__?.('{"type":"INCOMING_CALL","payload":{"senderId":"u1"}}')
    expect(handler).toHaveBeenCalledWith({ senderId: 'u1' })
    await vi.advanceTimersByTimeAsync(TOKEN_REPLY_TIMEOUT)
    expect(await done).toBe(false)
    expect(register).not.toHaveBeenCalled()
  })

  it('registers a token once, again after a refresh, and never logs it', async () => {
    expect(await registerPushToken('tok-1', 'android')).toBe(true)
    expect(await registerPushToken('tok-1', 'android')).toBe(true)
    expect(register).toHaveBeenCalledTimes(1)
    const done = initPushNotifications()
    await vi.waitFor(() => expect(sent).toHaveLength(1))
    answerToken('tok-1', false)
    await done
    window.__NATIVE_BRIDGE_RECEIVE__?.({ type: 'FCM_TOKEN_REFRESHED', payload: { fcmToken: 'tok-2' } })
    await vi.waitFor(() => expect(register).toHaveBeenCalledTimes(2))
    const logged = [...vi.mocked(console.info).mock.calls, ...vi.mocked(console.warn).mock.calls].flat().join(' ')
    expect(logged).not.toContain('tok-')
  })

  it('does not cache a token the service refused', async () => {
    register.mockResolvedValueOnce({ data: { success: false } } as never)
    expect(await registerPushToken('tok-1', 'android')).toBe(false)
    expect(await registerPushToken('tok-1', 'android')).toBe(true)
    expect(register).toHaveBeenCalledTimes(2)
  })

  it('removes the token only in a mobile shell and forgets it', async () => {
    await registerPushToken('tok-1', 'android')
    await removePushToken()
    expect(remove).toHaveBeenCalledTimes(1)
    await registerPushToken('tok-1', 'android')
    expect(register).toHaveBeenCalledTimes(2)
    shell.uninstall()
    await removePushToken()
    expect(remove).toHaveBeenCalledTimes(1)
  })

  it('does nothing outside a mobile shell', async () => {
    cleanups.push(setUserAgent(AGENTS.linux))
    expect(await initPushNotifications()).toBe(false)
    expect(sent).toEqual([])
  })
})

describe('push permission guide', () => {
  const status = { notificationEnabled: false, batteryOptimized: false, needAutoStart: false }
  beforeEach(() => vi.spyOn(nativeBridge, 'checkPushPermission').mockResolvedValue(status))

  it('opens when something needs setting, then not again within seven days unless forced', async () => {
    const guide = usePushPermissionGuide()
    expect(await guide.checkAndGuide()).toBe(true)
    expect(guide.showPushGuideDialog.value).toBe(true)
    guide.showPushGuideDialog.value = false
    expect(await guide.checkAndGuide()).toBe(false)
    localStorage.setItem(PUSH_GUIDE_LAST_SHOWN_KEY, String(Date.now() - PUSH_GUIDE_INTERVAL - 1))
    expect(await guide.checkAndGuide()).toBe(true)
    guide.dismissGuide()
    localStorage.removeItem(PUSH_GUIDE_LAST_SHOWN_KEY)
    expect(await guide.checkAndGuide()).toBe(false)
    expect(await guide.checkAndGuide(true)).toBe(true)
  })

  it('stays closed when everything is set, and off Android', async () => {
    vi.mocked(nativeBridge.checkPushPermission).mockResolvedValue({ notificationEnabled: true, batteryOptimized: false, needAutoStart: false })
    expect(await usePushPermissionGuide().checkAndGuide()).toBe(false)
    cleanups.push(setUserAgent(AGENTS.iphone))
    vi.mocked(nativeBridge.checkPushPermission).mockResolvedValue(status)
    expect(await usePushPermissionGuide().checkAndGuide(true)).toBe(false)
  })
})
