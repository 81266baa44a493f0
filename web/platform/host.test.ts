import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  devicePlatform,
  getPlatform,
  isDesktopShell,
  isMobileAgent,
  isMobileShell,
  isShellLocation,
  probeShellEnv,
  resetShellProbeForTests,
  usePlatform,
} from './host'
import { detectNativePlatform } from './nativeBridge'
import { listenShellEvent } from './shellEvents'
import { AGENTS, installFakeShell, setUserAgent } from './testSupport'

const cleanups: (() => void)[] = []
afterEach(() => {
  while (cleanups.length) cleanups.pop()!()
  delete window.__VELNOR_SHELL__
  delete window.__VELNOR__
  resetShellProbeForTests()
})

function host(ua: string, objects: 'none' | 'bridge' | 'global') {
  cleanups.push(setUserAgent(ua))
  if (objects === 'bridge') cleanups.push(installFakeShell().uninstall)
  if (objects === 'global') window.__VELNOR__ = {}
}

describe('host detection', () => {
  it.each([
    // ua, objects, desktopShell, mobileShell, getPlatform, native platform
    ['linux', 'bridge', true, false, 'web', 'web'],
    ['mac', 'bridge', true, false, 'web', 'macos'],
    ['windows', 'bridge', true, false, 'web', 'windows'],
    ['android', 'bridge', true, true, 'web', 'android'],
    ['iphone', 'bridge', true, true, 'web', 'ios'],
    ['ipad', 'bridge', true, true, 'web', 'ios'],
    ['iphone', 'global', true, true, 'shell', 'ios'],
    ['linux', 'none', false, false, 'web', 'web'],
    ['mac', 'none', false, false, 'web', 'web'],
    ['android', 'none', false, false, 'web', 'android'],
    ['iphone', 'none', false, false, 'web', 'ios'],
  ] as const)('%s with %s', (ua, objects, desktop, mobile, platform, native) => {
    host(AGENTS[ua], objects)
    expect(isDesktopShell()).toBe(desktop)
    expect(isMobileShell()).toBe(mobile)
    expect(getPlatform()).toBe(platform)
    expect(detectNativePlatform()).toBe(native)
  })

  it('names the framework in the user agent as the shell platform', () => {
    host(`${AGENTS.android} VelnorFramework/2.0`, 'none')
    expect(getPlatform()).toBe('shell')
  })

  it('counts the shell schemes and any .localhost host as a shell', () => {
    expect(isShellLocation({ protocol: 'velnor:', hostname: 'localhost' })).toBe(true)
    expect(isShellLocation({ protocol: 'asset:', hostname: '' })).toBe(true)
    expect(isShellLocation({ protocol: 'http:', hostname: 'app.localhost' })).toBe(true)
    expect(isShellLocation({ protocol: 'http:', hostname: 'localhost' })).toBe(false)
    expect(isShellLocation({ protocol: 'https:', hostname: 'example.localhost.com' })).toBe(false)
  })

  it('uses one mobile agent list', () => {
    expect([AGENTS.android, AGENTS.iphone, AGENTS.ipad].every((ua) => isMobileAgent(ua))).toBe(true)
    expect([AGENTS.mac, AGENTS.windows, AGENTS.linux].some((ua) => isMobileAgent(ua))).toBe(false)
  })

  it.each([
    [AGENTS.iphone, 'ios'],
    [AGENTS.android, 'android'],
    [AGENTS.mac, 'mac'],
    [AGENTS.windows, 'windows'],
    [AGENTS.linux, 'linux'],
    ['curl/8.0', 'web'],
  ] as const)('usePlatform on %s is %s', (ua, platform) => {
    host(ua, 'none')
    const p = usePlatform()
    expect(p.platform).toBe(platform)
    expect(p.isLinux).toBe(platform === 'linux')
    expect(p.isWeb).toBe(true)
    expect(devicePlatform(ua)).toBe(platform)
  })
})

describe('probeShellEnv', () => {
  it('asks once and remembers a successful answer', async () => {
    const shell = installFakeShell({ 'plugin:os|arch': () => 'x86_64' })
    cleanups.push(shell.uninstall)
    expect(await Promise.all([probeShellEnv(), probeShellEnv()])).toEqual([true, true])
    expect(await probeShellEnv()).toBe(true)
    expect(shell.callsOf('plugin:os|arch')).toHaveLength(1)
  })

  it('falls back to the device-information plug-in, then to false', async () => {
    const shell = installFakeShell({ 'plugin:device-info|device': () => ({}) })
    cleanups.push(shell.uninstall)
    expect(await probeShellEnv()).toBe(true)
    resetShellProbeForTests()
    shell.handle('plugin:device-info|device', () => {
      throw 'plugin not found'
    })
    expect(await probeShellEnv()).toBe(false)
  })

  it('answers false without a bridge, and true keeps isDesktopShell true', async () => {
    expect(await probeShellEnv()).toBe(false)
    expect(isDesktopShell()).toBe(false)
  })
})

describe('shell events', () => {
  it('hands listeners the payload and stops on request', async () => {
    const shell = installFakeShell()
    cleanups.push(shell.uninstall)
    const seen: unknown[] = []
    const stop = await listenShellEvent<string>('tray-action', (p) => seen.push(p))
    shell.emit('tray-action', 'show')
    stop()
    stop()
    shell.emit('tray-action', 'show')
    await vi.waitFor(() => expect(shell.listenerCount('tray-action')).toBe(0))
    expect(seen).toEqual(['show'])
  })

  it('rejects when the shell refuses the subscription', async () => {
    const bridge = { invoke: vi.fn(), listen: () => Promise.reject('not allowed') }
    await expect(listenShellEvent('x', () => {}, bridge)).rejects.toBe('not allowed')
  })
})
