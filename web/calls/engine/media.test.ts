import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { describeMediaError, getCallEnvironmentError, type MediaEnv } from './media'
import { statsSample, videoBitrateFor } from './stats'
import { buildIceServers, clearTurnCredentialsCache, getTurnCredentials, setTurnFetcher, turnCacheMs } from './turn'

const desktop = { mobileShell: false, mobileBrowser: false }
const err = (name: string, message = '') => Object.assign(new Error(message), { name })

describe('describeMediaError', () => {
  it.each([
    [err('NotAllowedError'), 'audio', desktop, '需要麦克风或摄像头权限，请在浏览器/系统设置中允许后重试'],
    [err('NotAllowedError'), 'audio', { mobileShell: true, mobileBrowser: false }, '需要麦克风或摄像头权限，请在系统设置中允许后重试'],
    [err('Error', 'Permission denied by system'), 'video', { mobileShell: false, mobileBrowser: true }, '需要麦克风或摄像头权限。若在手机浏览器中打开，请点击地址栏左侧锁/信息图标 → 网站设置 → 允许麦克风和摄像头后重试'],
    [err('NotFoundError'), 'audio', desktop, '未检测到麦克风，请检查设备连接与浏览器权限'],
    [err('DevicesNotFoundError'), 'video', desktop, '未检测到麦克风或摄像头，请检查设备连接与浏览器权限'],
    [err('OverconstrainedError'), 'video', desktop, '当前设备不满足音视频要求，请尝试更换设备或降低分辨率'],
    [err('TypeError', 'only secure origins are allowed'), 'audio', desktop, '音视频通话需要在 HTTPS 或 localhost 环境下使用'],
    [err('NotReadableError', 'Could not start video source'), 'video', desktop, '摄像头切换失败，请稍候重试或检查是否有其他应用占用摄像头'],
    [err('AbortError', 'something else'), 'audio', desktop, 'something else'],
    [{}, 'audio', desktop, '无法访问麦克风或摄像头，请检查设备与权限后重试'],
  ] as const)('%s (%s) → %s', (e, kind, env, text) => {
    expect(describeMediaError(e, kind, env)).toBe(text)
  })
})

describe('getCallEnvironmentError', () => {
  const ok: MediaEnv = { isSecureContext: true, protocol: 'https:', hostname: 'chat.example', hasGetUserMedia: true, hasPeerConnection: true, ...desktop }
  it.each([
    ['a secure browser', ok, 'audio', null],
    ['plain http on another host', { ...ok, isSecureContext: false, protocol: 'http:' }, 'video', '视频通话需要在 HTTPS 或 localhost 环境下使用，请使用安全链接打开'],
    ['plain http on localhost', { ...ok, isSecureContext: false, protocol: 'http:', hostname: 'localhost' }, 'audio', null],
    ['no getUserMedia', { ...ok, hasGetUserMedia: false }, 'audio', '当前环境不支持语音通话，请使用 Chrome 或 Safari 浏览器打开'],
    // The desktop shell's web view: capture exists, a peer connection does not.
    ['no RTCPeerConnection', { ...ok, hasPeerConnection: false }, 'video', '当前环境不支持视频通话，请使用 Chrome 或 Safari 浏览器打开'],
  ] as const)('%s', (_l, env, kind, text) => {
    expect(getCallEnvironmentError(kind, env)).toBe(text)
  })
})

describe('TURN credentials', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    clearTurnCredentialsCache()
  })
  afterEach(() => {
    setTurnFetcher(null)
    vi.useRealTimers()
  })

  it.each([
    [30, 60_000],
    [undefined, 3_600_000],
    [0, 3_600_000],
    [7200, 7_200_000],
  ])('a ttl of %s is kept %i ms', (ttl, ms) => expect(turnCacheMs(ttl)).toBe(ms))

  it('is cached for its time, shares one request in flight, and asks again after a failure', async () => {
    const fetcher = vi.fn(async () => ({ success: true, data: { enabled: true, urls: ['turn:a'], username: 'u', credential: 'p', ttl: 30, source: 'cfg' } }))
    setTurnFetcher(fetcher)
    const [a, b] = await Promise.all([getTurnCredentials(), getTurnCredentials()])
    expect(fetcher).toHaveBeenCalledTimes(1)
    expect(a).toBe(b)
    expect(a).toMatchObject({ enabled: true, urls: ['turn:a'], ttl: 30, realm: null })
    vi.advanceTimersByTime(59_000)
    await getTurnCredentials()
    expect(fetcher).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1_001)
    await getTurnCredentials()
    expect(fetcher).toHaveBeenCalledTimes(2)

    clearTurnCredentialsCache()
    setTurnFetcher(async () => {
      throw new Error('503')
    })
    expect(await getTurnCredentials()).toBeNull()
    setTurnFetcher(fetcher)
    expect(await getTurnCredentials()).not.toBeNull()
    expect(fetcher).toHaveBeenCalledTimes(3)
  })

  it('the ICE list takes the service TURN entry, else the build setting, else STUN only', async () => {
    const settings = { stun: [{ urls: 'stun:s1' }], turnUrl: ' turn:b1 , ,turn:b2', turnUsername: 'bu', turnCredential: 'bc' }
    setTurnFetcher(async () => ({ data: { enabled: true, urls: ['turn:srv'], username: 'u', credential: 'p' } }))
    expect(await buildIceServers(settings)).toEqual([{ urls: 'stun:s1' }, { urls: 'turn:srv', username: 'u', credential: 'p' }])
    clearTurnCredentialsCache()
    setTurnFetcher(async () => ({ data: { enabled: false, urls: [] } }))
    expect(await buildIceServers(settings)).toEqual([{ urls: 'stun:s1' }, { urls: ['turn:b1', 'turn:b2'], username: 'bu', credential: 'bc' }])
    clearTurnCredentialsCache()
    expect(await buildIceServers({ ...settings, turnUrl: '' })).toEqual([{ urls: 'stun:s1' }])
  })
})

describe('statistics', () => {
  it.each([
    [{ packetLossRate: 0.09, rttMs: 10, outboundKbps: 900 }, 350_000, 2],
    [{ packetLossRate: 0, rttMs: 601, outboundKbps: 900 }, 350_000, 2],
    [{ packetLossRate: 0.04, rttMs: 10, outboundKbps: 900 }, 800_000, 1.5],
    [{ packetLossRate: 0, rttMs: 351, outboundKbps: 900 }, 800_000, 1.5],
    [{ packetLossRate: 0, rttMs: 100, outboundKbps: 200 }, 600_000, 2],
    [{ packetLossRate: 0, rttMs: 100, outboundKbps: 0 }, 1_500_000, 1],
    [{ packetLossRate: 0.03, rttMs: 350, outboundKbps: 250 }, 1_500_000, 1],
  ])('%j → %i bps, scale %s', (sample, maxBitrate, scale) => {
    expect(videoBitrateFor(sample)).toEqual({ maxBitrate, scaleResolutionDownBy: scale })
  })

  it('rates come from the difference to the previous sample', () => {
    const report = (rx: number, tx: number, got: number, lost: number) =>
      new Map<string, Record<string, unknown>>([
        ['i', { type: 'inbound-rtp', bytesReceived: rx, packetsReceived: got, packetsLost: lost, jitter: 0.01 }],
        ['o', { type: 'outbound-rtp', bytesSent: tx, packetsSent: 5 }],
        ['p', { type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 0.12 }],
      ])
    const first = statsSample(report(1000, 2000, 90, 10), null, 1000)
    expect(first.inboundKbps).toBeUndefined()
    expect(first.rttMs).toBe(120)
    const second = statsSample(report(126_000, 64_500, 180, 20), { ...first, at: 1000 }, 2000)
    expect(second.inboundKbps).toBe(1000)
    expect(second.outboundKbps).toBe(500)
    expect(second.packetLossRate).toBe(0.1)
  })
})

describe('the call screen permission step', () => {
  const saved = { permissions: navigator.permissions, mediaDevices: navigator.mediaDevices }
  afterEach(() => {
    Object.defineProperty(navigator, 'permissions', { value: saved.permissions, configurable: true })
    Object.defineProperty(navigator, 'mediaDevices', { value: saved.mediaDevices, configurable: true })
  })

  it.each([
    ['both granted, video', { microphone: 'granted', camera: 'granted' }, 'video', 0],
    ['the microphone granted, audio', { microphone: 'granted', camera: 'prompt' }, 'audio', 0],
    ['the camera not yet granted, video', { microphone: 'granted', camera: 'prompt' }, 'video', 1],
    ['nothing asked yet', { microphone: 'prompt', camera: 'prompt' }, 'audio', 1],
    ['the query failing', null, 'audio', 1],
  ] as const)('%s: a probe only where the browser has not granted the devices', async (_what, states, kind, probes) => {
    const { requestCallMediaAccess } = await import('./media')
    const stop = vi.fn()
    const getUserMedia = vi.fn(async () => ({ getTracks: () => [{ stop }] }))
    Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true })
    const query = vi.fn(async ({ name }: { name: string }) => {
      if (!states) throw new Error('not supported')
      return { state: states[name as 'microphone' | 'camera'] }
    })
    Object.defineProperty(navigator, 'permissions', { value: { query }, configurable: true })
    expect(await requestCallMediaAccess(kind)).toEqual({ success: true, error: '', permanentlyDenied: false })
    expect(getUserMedia).toHaveBeenCalledTimes(probes)
    expect(stop).toHaveBeenCalledTimes(probes)
  })
})
