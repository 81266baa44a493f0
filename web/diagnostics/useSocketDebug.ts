// The realtime debug page's state: a short log of what the connection did, its heartbeats, and
// the connect / disconnect / ping actions.
import { computed, onMounted, onUnmounted, ref, shallowRef } from 'vue'
import { redactSecrets } from '@/core/consoleCapture'
import type { ConnectionStatus, FrameHandler } from '@/realtime'

export const SOCKET_LOG_LIMIT = 50
export const RECONNECT_PAUSE = 500
export const PONG_POLL_INTERVAL = 1000

export interface SocketLogLine {
  id: number
  time: number
  type: string
  text: string
}

export interface DebugSocket {
  on(event: string, handler: FrameHandler): void
  off(event: string, handler: FrameHandler): void
  connect(): Promise<void>
  disconnect(): Promise<void>
  sendMessage(type: string, fields?: Record<string, unknown>): void
  getConnectionStatus(): ConnectionStatus
  readonly pongCount: number
  readonly lastPongAt: number
}

export interface SocketDebugDeps {
  client: DebugSocket
  hasToken(): boolean
  t(key: string): string
  toast: { success(text: string): unknown; error(text: string): unknown; info(text: string): unknown }
  now?: () => number
}

export function useSocketDebug(deps: SocketDebugDeps) {
  const { client, t, toast } = deps
  const now = deps.now ?? (() => Date.now())
  const lines = ref<SocketLogLine[]>([])
  const status = shallowRef<ConnectionStatus>(client.getConnectionStatus())
  const heartbeats = ref(0)
  const lastHeartbeat = ref(0)
  let seq = 0
  let pongBase = client.pongCount
  let pollTimer: ReturnType<typeof setInterval> | null = null
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null

  const connected = computed(() => status.value.connected)

  function log(type: string, text: string): void {
    const line = { id: ++seq, time: now(), type, text: redactSecrets(text) }
    lines.value = [line, ...lines.value].slice(0, SOCKET_LOG_LIMIT)
  }

  function refreshStatus(): void {
    status.value = client.getConnectionStatus()
  }

  function readPongs(): void {
    const count = client.pongCount
    if (count < pongBase) pongBase = count
    const fresh = count - pongBase - heartbeats.value
    if (fresh <= 0) return
    heartbeats.value += fresh
    lastHeartbeat.value = client.lastPongAt
    log('pong', t('wsDebug.heartbeatReceived'))
  }

  const onStatus: FrameHandler = (payload) => {
    refreshStatus()
    if (payload?.connected) log('connection', t('wsDebug.wsConnectedSuccess'))
    else if (payload && payload.reconnecting !== true) log('connection', t('wsDebug.wsDisconnected'))
  }

  const onServer: FrameHandler = (frame) => {
    const type = typeof frame?.type === 'string' ? frame.type : 'unknown'
    refreshStatus()
    if (type === 'connected') log(type, t('wsDebug.serverConfirmed'))
    else if (type === 'pong') readPongs()
    else if (type === 'new_message') log(type, t('wsDebug.newMessage'))
    else log(type, `${t('wsDebug.messageReceived')}: ${type}`)
  }

  const onNewMessage: FrameHandler = () => log('new_message', t('wsDebug.newMessage'))

  async function connect(): Promise<void> {
    if (!deps.hasToken()) {
      toast.error(t('wsDebug.pleaseLogin'))
      log('error', t('wsDebug.loginRequired'))
      return
    }
    try {
      if (client.getConnectionStatus().connected) {
        log('info', t('wsDebug.disconnecting'))
        await client.disconnect()
        refreshStatus()
        await new Promise<void>((resolve) => {
          reconnectTimer = setTimeout(resolve, RECONNECT_PAUSE)
        })
        reconnectTimer = null
      }
      log('info', t('wsDebug.gettingTicket'))
      await client.connect()
      refreshStatus()
    } catch (e) {
      const text = `${t('wsDebug.connectFailed')}: ${e instanceof Error ? e.message : String(e)}`
      log('error', text)
      toast.error(redactSecrets(text))
    }
  }

  async function disconnect(): Promise<void> {
    if (!client.getConnectionStatus().connected) return
    try {
      await client.disconnect()
      log('info', t('wsDebug.disconnectedSuccess'))
    } catch (e) {
      log('error', e instanceof Error ? e.message : String(e))
    }
    refreshStatus()
  }

  function ping(): void {
    if (!client.getConnectionStatus().connected) {
      toast.error(t('wsDebug.wsNotConnected'))
      return
    }
    client.sendMessage('ping', {})
    log('ping', t('wsDebug.pingSent'))
    toast.success(t('wsDebug.pingSent'))
  }

  function refresh(): void {
    refreshStatus()
    readPongs()
    toast.info(t('wsDebug.statusRefreshed'))
  }

  function clear(): void {
    lines.value = []
    pongBase = client.pongCount
    heartbeats.value = 0
    lastHeartbeat.value = 0
    toast.success(t('wsDebug.logsCleared'))
  }

  onMounted(() => {
    client.on('connection_status', onStatus)
    client.on('server_connected', onServer)
    client.on('new_message', onNewMessage)
    pongBase = client.pongCount
    refreshStatus()
    log('info', t('wsDebug.debugStarted'))
    pollTimer = setInterval(() => {
      refreshStatus()
      readPongs()
    }, PONG_POLL_INTERVAL)
  })

  onUnmounted(() => {
    client.off('connection_status', onStatus)
    client.off('server_connected', onServer)
    client.off('new_message', onNewMessage)
    if (pollTimer) clearInterval(pollTimer)
    if (reconnectTimer) clearTimeout(reconnectTimer)
  })

  return { lines, status, connected, heartbeats, lastHeartbeat, connect, disconnect, ping, refresh, clear, log }
}
