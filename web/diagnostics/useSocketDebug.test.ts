import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import type { FrameHandler } from '@/realtime'
import { PONG_POLL_INTERVAL, RECONNECT_PAUSE, SOCKET_LOG_LIMIT, useSocketDebug, type DebugSocket } from './useSocketDebug'

function fakeSocket() {
  const handlers = new Map<string, FrameHandler[]>()
  const steps: string[] = []
  const s = {
    connected: false,
    pongs: 0,
    lastPong: 0,
    sent: [] as [string, unknown][],
    steps,
    handlers,
    emit(event: string, payload: unknown) {
      for (const f of handlers.get(event) ?? []) f(payload)
    },
  }
  const client: DebugSocket = {
    on: (e, f) => void handlers.set(e, [...(handlers.get(e) ?? []), f]),
    off: (e, f) => void handlers.set(e, (handlers.get(e) ?? []).filter((x) => x !== f)),
    connect: vi.fn(async () => {
      steps.push(`connect@${Date.now()}`)
      s.connected = true
    }),
    disconnect: vi.fn(async () => {
      steps.push(`disconnect@${Date.now()}`)
      s.connected = false
    }),
    sendMessage: (type, fields) => void s.sent.push([type, fields]),
    getConnectionStatus: () => ({ connected: s.connected, reconnecting: false, reconnectAttempts: 0 }),
    get pongCount() {
      return s.pongs
    },
    get lastPongAt() {
      return s.lastPong
    },
  }
  return { s, client }
}

function mountDebug(opts: { token?: boolean } = {}) {
  const { s, client } = fakeSocket()
  const toast = { success: vi.fn(), error: vi.fn(), info: vi.fn() }
  let api!: ReturnType<typeof useSocketDebug>
  const wrapper = mount(defineComponent({ setup: () => ((api = useSocketDebug({ client, hasToken: () => opts.token ?? true, t: (k) => k, toast })), () => h('div')) }))
  return { s, client, toast, api, wrapper }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(10_000)
})
afterEach(() => vi.useRealTimers())

describe('realtime debug page', () => {
  it('without a token connecting only says to sign in', async () => {
    const { api, client, toast } = mountDebug({ token: false })
    await api.connect()
    expect(client.connect).not.toHaveBeenCalled()
    expect(toast.error.mock.calls).toEqual([['wsDebug.pleaseLogin']])
    expect(api.lines.value[0]).toMatchObject({ type: 'error', text: 'wsDebug.loginRequired' })
  })

  it('while connected, connect disconnects first and connects again 500 ms later', async () => {
    const { api, s } = mountDebug()
    s.connected = true
    const done = api.connect()
    await vi.advanceTimersByTimeAsync(RECONNECT_PAUSE - 1)
    expect(s.steps).toEqual(['disconnect@10000'])
    await vi.advanceTimersByTimeAsync(1)
    await done
    expect(s.steps).toEqual(['disconnect@10000', 'connect@10500'])
    expect(api.connected.value).toBe(true)
  })

  it('a failed connect is logged and toasted with its message', async () => {
    const { api, client, toast } = mountDebug()
    vi.mocked(client.connect).mockRejectedValueOnce(new Error('no ticket'))
    await api.connect()
    expect(api.lines.value[0]).toMatchObject({ type: 'error', text: 'wsDebug.connectFailed: no ticket' })
    expect(toast.error).toHaveBeenCalledWith('wsDebug.connectFailed: no ticket')
  })

  it('ping sends an empty ping frame only while connected; pongs counted by the client become heartbeats', async () => {
    const { api, s, toast } = mountDebug()
    api.ping()
    expect(s.sent).toEqual([])
    s.connected = true
    api.refresh()
    api.ping()
    expect(s.sent).toEqual([['ping', {}]])
    expect(toast.success).toHaveBeenCalledWith('wsDebug.pingSent')
    expect(api.heartbeats.value).toBe(0)
    s.pongs = 2
    s.lastPong = 12_345
    await vi.advanceTimersByTimeAsync(PONG_POLL_INTERVAL)
    expect(api.heartbeats.value).toBe(2)
    expect(api.lastHeartbeat.value).toBe(12_345)
    expect(api.lines.value[0]).toMatchObject({ type: 'pong', text: 'wsDebug.heartbeatReceived' })
    api.clear()
    expect([api.heartbeats.value, api.lines.value.length]).toEqual([0, 0])
    s.pongs = 3
    await vi.advanceTimersByTimeAsync(PONG_POLL_INTERVAL)
    expect(api.heartbeats.value).toBe(1)
  })

  it('pongs from before the page opened do not count', async () => {
    const { s, client } = fakeSocket()
    s.pongs = 40
    let api!: ReturnType<typeof useSocketDebug>
    mount(defineComponent({ setup: () => ((api = useSocketDebug({ client, hasToken: () => true, t: (k) => k, toast: { success() {}, error() {}, info() {} } })), () => h('div')) }))
    await vi.advanceTimersByTimeAsync(PONG_POLL_INTERVAL)
    expect(api.heartbeats.value).toBe(0)
  })

  it('logs connection changes, greetings and new messages newest first, at most 50 lines; listeners go with the page', () => {
    const { api, s, wrapper } = mountDebug()
    s.emit('connection_status', { connected: true })
    s.emit('server_connected', { type: 'connected', userId: '7' })
    s.emit('new_message', { type: 'new_message', data: {} })
    s.emit('connection_status', { connected: false, reconnecting: true, reconnectAttempt: 1 })
    s.emit('connection_status', { connected: false })
    expect(api.lines.value.map((l) => l.text)).toEqual([
      'wsDebug.wsDisconnected',
      'wsDebug.newMessage',
      'wsDebug.serverConfirmed',
      'wsDebug.wsConnectedSuccess',
      'wsDebug.debugStarted',
    ])
    for (let i = 0; i < 60; i++) s.emit('new_message', {})
    expect(api.lines.value).toHaveLength(SOCKET_LOG_LIMIT)
    wrapper.unmount()
    expect([...s.handlers.values()].every((list) => list.length === 0)).toBe(true)
  })
})
