import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { overlayLabel, resetAppIconBadgeForTests, updateAppIconBadge } from './appIconBadge'
import {
  NotificationManager,
  configureNotifications,
  requestNotificationPermission,
  resetNotificationPermissionAsksForTests,
  showLocalNotification,
  unreadTitle,
} from './notifications'
import { AGENTS, installFakeNativeHost, installFakeShell, setUserAgent, type FakeShell } from './testSupport'

class FakeNotification {
  static permission: NotificationPermission = 'default'
  static answer: NotificationPermission = 'granted'
  static requests = 0
  static created: FakeNotification[] = []
  static requestPermission = vi.fn(async () => {
    FakeNotification.requests++
    FakeNotification.permission = FakeNotification.answer
    return FakeNotification.answer
  })
  onclick: (() => void) | null = null
  closed = false
  constructor(
    readonly title: string,
    readonly options: NotificationOptions & { data?: unknown } = {},
  ) {
    FakeNotification.created.push(this)
  }
  close() {
    this.closed = true
  }
}

const cleanups: (() => void)[] = []
let hidden = false
const navigate = vi.fn()

beforeEach(() => {
  FakeNotification.permission = 'default'
  FakeNotification.answer = 'granted'
  FakeNotification.requests = 0
  FakeNotification.created = []
  ;(window as unknown as { Notification: unknown }).Notification = FakeNotification
  hidden = false
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden })
  localStorage.clear()
  navigate.mockReset()
  configureNotifications({
    activeAccountId: () => null,
    accountListSupported: () => true,
    brandShortName: () => 'Orvane',
    navigate,
    chatRoute: (id, focus) => `/chat/${id}${focus ? `?focusMessageId=${focus}` : ''}`,
    userNotificationPrefs: () => null,
  })
  resetAppIconBadgeForTests()
  resetNotificationPermissionAsksForTests()
})

afterEach(() => {
  while (cleanups.length) cleanups.pop()!()
  delete (window as unknown as { Notification?: unknown }).Notification
  vi.useRealTimers()
})

function setHidden(value: boolean) {
  hidden = value
  document.dispatchEvent(new Event('visibilitychange'))
}

describe('window title', () => {
  it('blinks every second while hidden with unread, and stops when shown', () => {
    vi.useFakeTimers()
    const m = new NotificationManager()
    cleanups.push(() => m.destroy())
    m.setAccountName('  Alice ')
    expect(document.title).toBe('Alice · Orvane')
    setHidden(true)
    m.updateTitleBadge(3)
    const seen = [document.title]
    for (let i = 0; i < 3; i++) {
      vi.advanceTimersByTime(1000)
      seen.push(document.title)
    }
    expect(seen).toEqual(['(3条新消息)Alice · Orvane', 'Alice · Orvane', '(3条新消息)Alice · Orvane', 'Alice · Orvane'])
    setHidden(false)
    expect(m.isBlinking()).toBe(false)
    expect(document.title).toBe('(3条新消息)Alice · Orvane')
    vi.advanceTimersByTime(3000)
    expect(document.title).toBe('(3条新消息)Alice · Orvane')
  })

  it('starts blinking when the page hides with unread, and a count of 0 stops it', () => {
    vi.useFakeTimers()
    const m = new NotificationManager()
    cleanups.push(() => m.destroy())
    m.updateTitleBadge(2)
    expect(m.isBlinking()).toBe(false)
    setHidden(true)
    expect(m.isBlinking()).toBe(true)
    m.updateTitleBadge(0)
    expect(m.isBlinking()).toBe(false)
    expect(document.title).toBe('Orvane')
  })

  it('leaves the account name out where the host keeps no account list', () => {
    configureNotifications({ accountListSupported: () => false })
    const m = new NotificationManager()
    cleanups.push(() => m.destroy())
    m.setAccountName('Alice')
    m.updateTitleBadge(5)
    expect(document.title).toBe(unreadTitle(5, 'Orvane'))
  })
})

describe('notification settings', () => {
  it('moves unscoped settings to the account key and keeps accounts apart', () => {
    localStorage.setItem('notification-settings', JSON.stringify({ sound: false }))
    let account: string | null = 'u1'
    configureNotifications({ activeAccountId: () => account })
    const m = new NotificationManager()
    cleanups.push(() => m.destroy())
    expect(m.getSettings()).toEqual({ enabled: true, sound: false, desktop: true, vibrate: false })
    expect(JSON.parse(localStorage.getItem('notification-settings:u1')!)).toMatchObject({ sound: false })
    m.saveSettings({ desktop: false })
    localStorage.removeItem('notification-settings')
    account = 'u2'
    m.reloadSettingsForCurrentAccount()
    expect(m.getSettings()).toEqual({ enabled: true, sound: true, desktop: true, vibrate: false })
    account = 'u1'
    m.reloadSettingsForCurrentAccount()
    expect(m.getSettings().desktop).toBe(false)
  })

  it('keeps the defaults when the stored value is unreadable', () => {
    localStorage.setItem('notification-settings', '{oops')
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const m = new NotificationManager()
    cleanups.push(() => m.destroy())
    expect(m.getSettings().enabled).toBe(true)
  })
})

describe('notificationManager.show', () => {
  it('asks for permission once, posts with defaults, opens the chat on click and closes after 5 s', async () => {
    vi.useFakeTimers()
    const m = new NotificationManager()
    cleanups.push(() => m.destroy())
    const focus = vi.spyOn(window, 'focus').mockImplementation(() => {})
    await m.show({ title: 'Bob', body: 'hi', data: { conversationId: 'c1' } })
    const n = FakeNotification.created[0]
    expect(FakeNotification.requests).toBe(1)
    expect(n.options).toMatchObject({ body: 'hi', icon: '/logo.png', badge: '/logo-badge.png', requireInteraction: false })
    expect(String(n.options.tag)).toMatch(/^message-\d+$/)
    n.onclick!()
    expect(focus).toHaveBeenCalled()
    expect(navigate).toHaveBeenCalledWith('/chat/c1')
    const other = (await m.show({ title: 'x', requireInteraction: true }), FakeNotification.created[1])
    vi.advanceTimersByTime(5000)
    expect(other.closed).toBe(false)
    expect(FakeNotification.requests).toBe(1)
  })

  it('does nothing with desktop notifications off or permission refused', async () => {
    const m = new NotificationManager()
    cleanups.push(() => m.destroy())
    m.saveSettings({ desktop: false })
    await m.show({ title: 'x' })
    expect(FakeNotification.requests).toBe(0)
    m.saveSettings({ desktop: true })
    FakeNotification.answer = 'denied'
    await m.show({ title: 'x' })
    expect(FakeNotification.created).toHaveLength(0)
  })
})

describe('the permission during a burst of messages', () => {
  it('a manager asks once for a backlog and not again after a dismissed prompt; a granted answer posts them all', async () => {
    FakeNotification.answer = 'default'
    const m = new NotificationManager()
    cleanups.push(() => m.destroy())
    const outcomes = await Promise.all(Array.from({ length: 500 }, (_, i) => m.show({ title: `m${i}` })))
    expect(FakeNotification.requests).toBe(1)
    expect(new Set(outcomes.map((o) => o.reason))).toEqual(new Set(['permission-denied']))
    await m.show({ title: 'later' })
    expect(FakeNotification.requests).toBe(1)
    // The settings page's button still asks.
    FakeNotification.answer = 'granted'
    expect(await m.requestPermission()).toBe('granted')
    expect(FakeNotification.requests).toBe(2)
    await Promise.all(Array.from({ length: 3 }, (_, i) => m.show({ title: `n${i}` })))
    expect(FakeNotification.created.map((n) => n.title)).toEqual(['n0', 'n1', 'n2'])
    expect(FakeNotification.requests).toBe(2)
  })

  it('local notifications ask once for a backlog, and the settings button asks again', async () => {
    FakeNotification.answer = 'default'
    const outcomes = await Promise.all(Array.from({ length: 500 }, () => showLocalNotification({ title: 't', conversationId: 'c1' })))
    expect(FakeNotification.requests).toBe(1)
    expect(outcomes.every((o) => o.reason === 'permission-denied')).toBe(true)
    await showLocalNotification({ title: 't' })
    expect(FakeNotification.requests).toBe(1)
    FakeNotification.answer = 'granted'
    expect(await requestNotificationPermission()).toBe(true)
    expect(FakeNotification.requests).toBe(2)
    expect(await showLocalNotification({ title: 'now' })).toEqual({ ok: true, channel: 'web' })
  })
})

describe('showLocalNotification', () => {
  it('answers notifications-disabled without asking for permission', async () => {
    configureNotifications({ userNotificationPrefs: () => ({ desktop: false, push: false, sound: true }) })
    expect(await showLocalNotification({ title: 't' })).toEqual({ ok: false, channel: 'none', reason: 'notifications-disabled' })
    expect(FakeNotification.requests).toBe(0)
  })

  it.each([
    ['no Notification object', () => delete (window as unknown as { Notification?: unknown }).Notification, 'ios-safari-unsupported'],
    ['an iPhone page outside a web app', () => cleanups.push(setUserAgent(AGENTS.iphone)), 'ios-safari-unsupported'],
    ['a refused permission', () => (FakeNotification.permission = 'denied'), 'permission-denied'],
  ])('refuses with %s', async (_name, arrange, reason) => {
    arrange()
    expect(await showLocalNotification({ title: 't' })).toEqual({ ok: false, channel: 'none', reason })
  })

  it('posts a web notification tagged by conversation that opens the focused message', async () => {
    const focus = vi.spyOn(window, 'focus').mockImplementation(() => {})
    const r = await showLocalNotification({ title: 't', body: 'b', conversationId: 'c9', focusMessageId: 'm3' })
    expect(r).toEqual({ ok: true, channel: 'web' })
    const n = FakeNotification.created[0]
    expect(n.options.tag).toBe('conv-c9')
    n.onclick!()
    expect(navigate).toHaveBeenCalledWith('/chat/c9?focusMessageId=m3')
    expect(focus).toHaveBeenCalled()
    expect(n.closed).toBe(true)
  })

  it('uses the shell plug-in where the global script object exists, else falls back to the page', async () => {
    window.__VELNOR__ = {}
    const shell = installFakeShell({
      'plugin:notification|request_permission': () => 'granted',
      'plugin:notification|notify': () => null,
    })
    cleanups.push(shell.uninstall, () => delete window.__VELNOR__)
    expect(await showLocalNotification({ title: 't', body: 'b' })).toEqual({ ok: true, channel: 'shell' })
    expect(shell.callsOf('plugin:notification|notify')).toEqual([{ title: 't', body: 'b', icon: undefined }])
    shell.handle('plugin:notification|notify', () => {
      throw 'no service'
    })
    FakeNotification.permission = 'granted'
    expect(await showLocalNotification({ title: 't' })).toEqual({ ok: true, channel: 'web' })
  })

  it('reports send-failed when the page refuses to create the notification', async () => {
    FakeNotification.permission = 'granted'
    ;(window as unknown as { Notification: unknown }).Notification = Object.assign(
      function () {
        throw new TypeError('Illegal constructor')
      },
      { permission: 'granted', requestPermission: async () => 'granted' },
    )
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(await showLocalNotification({ title: 't' })).toEqual({ ok: false, channel: 'web', reason: 'send-failed' })
  })
})

describe('updateAppIconBadge', () => {
  let shell: FakeShell
  beforeEach(() => {
    shell = installFakeShell({ 'plugin:window|set_badge_count': () => null, 'plugin:window|set_overlay_icon': () => null })
    cleanups.push(shell.uninstall)
  })

  it('sets the shell badge count once per change, and clears it for 0', async () => {
    cleanups.push(setUserAgent(AGENTS.linux))
    for (const n of [3, 3, 150, 0, 0]) await updateAppIconBadge(n)
    expect(shell.callsOf('plugin:window|set_badge_count')).toEqual([{ count: 3 }, { count: 150 }, { count: null }])
  })

  it('retries the same count after a failure', async () => {
    cleanups.push(setUserAgent(AGENTS.mac))
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    shell.handle('plugin:window|set_badge_count', () => {
      throw 'tray gone'
    })
    await updateAppIconBadge(2)
    expect(warn).toHaveBeenCalledWith('[BadgeUpdater] 角标更新失败:', 'tray gone')
    shell.handle('plugin:window|set_badge_count', () => null)
    await updateAppIconBadge(2)
    expect(shell.callsOf('plugin:window|set_badge_count')).toHaveLength(2)
  })

  it('sends SET_APP_BADGE in a mobile shell', async () => {
    cleanups.push(setUserAgent(AGENTS.iphone))
    const host = installFakeNativeHost('ios')
    cleanups.push(host.restore)
    const { nativeBridge } = await import('./nativeBridge')
    const sent = vi.spyOn(nativeBridge, 'setAppBadge')
    await updateAppIconBadge(4)
    expect(sent).toHaveBeenCalledWith(4)
    expect(shell.callsOf('plugin:window|set_badge_count')).toEqual([{ count: 4 }])
  })

  it('draws the Windows overlay for a count and clears it for 0', async () => {
    cleanups.push(setUserAgent(AGENTS.windows))
    await updateAppIconBadge(0)
    expect(shell.callsOf('plugin:window|set_overlay_icon')).toEqual([{ icon: null }])
    expect(shell.callsOf('plugin:window|set_badge_count')).toEqual([])
    expect([overlayLabel(5), overlayLabel(42), overlayLabel(150)]).toEqual([
      { text: '5', fontPx: 18 },
      { text: '42', fontPx: 15 },
      { text: '99+', fontPx: 12 },
    ])
  })

  it('does nothing outside a shell', async () => {
    shell.uninstall()
    await updateAppIconBadge(7)
    expect(shell.calls).toEqual([])
  })
})

describe('the message sound', () => {
  class FakeAudioContext {
    static made = 0
    static started = 0
    state = 'running'
    destination = {}
    currentTime = 0
    constructor() {
      FakeAudioContext.made++
    }
    async resume() {}
    async close() {}
    async decodeAudioData() {
      return { duration: 0.2 }
    }
    createGain() {
      return { gain: { value: 1 }, connect: (to: unknown) => to }
    }
    createBufferSource() {
      return { buffer: null, connect: (gain: { connect: (d: unknown) => unknown }) => gain, start: () => FakeAudioContext.started++ }
    }
  }

  const cases: { name: string; activation: { hasBeenActive: boolean } | undefined; sounds: boolean }[] = [
    { name: 'before the user has touched the page: no audio is set up', activation: { hasBeenActive: false }, sounds: false },
    { name: 'after a touch: the sound plays', activation: { hasBeenActive: true }, sounds: true },
    { name: 'where the browser does not say: the sound is tried', activation: undefined, sounds: true },
  ]
  for (const c of cases) {
    it(c.name, async () => {
      FakeAudioContext.made = 0
      FakeAudioContext.started = 0
      const fetchSound = vi.fn(async () => ({ ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(8) }))
      vi.stubGlobal('fetch', fetchSound)
      vi.stubGlobal('AudioContext', FakeAudioContext)
      Object.defineProperty(navigator, 'userActivation', { configurable: true, value: c.activation })
      cleanups.push(() => {
        vi.unstubAllGlobals()
        delete (navigator as unknown as { userActivation?: unknown }).userActivation
      })
      const m = new NotificationManager()
      cleanups.push(() => m.destroy())
      await m.playMessageSound()
      expect(FakeAudioContext.made).toBe(c.sounds ? 1 : 0)
      expect(fetchSound).toHaveBeenCalledTimes(c.sounds ? 1 : 0)
      expect(FakeAudioContext.started).toBe(c.sounds ? 1 : 0)
    })
  }
})
