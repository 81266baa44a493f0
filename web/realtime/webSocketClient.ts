// The one realtime connection and the app's event bus. It holds one authenticated socket,
// keeps it alive with a ping/pong heartbeat, rebuilds it with randomised exponential back-off
// and turns every pushed frame into a local event that stores and pages subscribe to.
import type { SocketTransport, TransportEvents, TransportFactory } from './transports'

export type WebSocketConnectionState =
  | 'idle'
  | 'connecting'
  | 'open'
  | 'ready'
  | 'reconnectScheduled'
  | 'waitingForNetwork'
  | 'stopped'

export type FrameHandler = (payload: any) => void // eslint-disable-line @typescript-eslint/no-explicit-any

export interface ConnectionStatus {
  connected: boolean
  reconnecting: boolean
  reconnectAttempts: number
}

/** What the client needs from the rest of the app; wired at start-up, faked in tests. */
export interface WebSocketClientDeps {
  requestTicket(): Promise<string | null | undefined>
  buildUrl(ticket: string): string
  /** The transport for this host (browser WebSocket or the shell plug-in). */
  transport(): TransportFactory
  isOnline(): boolean
  addWindowListener(type: 'online', fn: () => void): void
  removeWindowListener(type: 'online', fn: () => void): void
  addVisibilityListener(fn: () => void): void
  removeVisibilityListener(fn: () => void): void
  isDocumentVisible(): boolean
  now(): number
  random(): number
  toastWarning(text: string): void
  toastError(text: string): void
  isBlacklisted(userId: string): boolean
  securityLog(event: string, details: Record<string, unknown>): void
  /** Clears the signed-in state locally (no service call) and returns to the sign-in page. */
  forcedSignOut(): Promise<void>
  /** GET /users/me when a token is stored; the reply is ignored. */
  checkAuth(): Promise<void>
  /**
   * Runs `work` in a task of its own, soon. When given, inbound frames are queued and handled in
   * slices of these tasks; without it every frame is handled as it arrives.
   */
  slice?(work: () => void): void
}

export const BASE_DELAY = 1_000
export const MAX_DELAY = 30_000
export const HEARTBEAT_INTERVAL = 10_000
export const PONG_TIMEOUT = 5_000
const POLICY_VIOLATION = 1008
const ACK_FRAME = 'message.delivered'
/** How long one slice of queued inbound frames may run before it hands the page back. */
export const SLICE_MS = 4

const TEXT_DISABLED = '您的账户已被管理员禁用，请联系管理员'
const TEXT_DEVICE_LOGGED_OUT = '该设备已在其他位置被下线'
const TEXT_SEND_FAILED = '连接异常，正在重连...'
const TEXT_SEND_DISCONNECTED = '连接已断开，正在重连...'

type Frame = Record<string, any> // eslint-disable-line @typescript-eslint/no-explicit-any

const payloadOf = (frame: Frame): Frame =>
  frame.data !== undefined && frame.data !== null && typeof frame.data === 'object' ? frame.data : frame

/** A pushed message (not a deletion, which also comes as a message frame). */
const isPushedMessage = (frame: Frame): boolean =>
  (frame.type === 'message' || frame.type === 'new_message') && payloadOf(frame).type !== 'message_deleted'

/** Frames raised under their own name with their payload. */
const SAME_NAME_PAYLOAD = new Set([
  'message_updated',
  'group_dissolved',
  'friend_request_accepted',
  'friend_request_rejected',
  'group_join_request_result',
  'enterprise_transfer_accepted',
  'enterprise_transfer_rejected',
  'enterprise_transfer_cancelled',
  'enterprise_ownership_changed',
  'calendar.event.created',
  'calendar.event.updated',
  'calendar.event.deleted',
  'user.typing',
  'webrtc:answer',
  'webrtc:ice-candidate',
  'webrtc:call-end',
  'webrtc:call-end-by-callee',
  'webrtc:call-reject',
  'webrtc:call-busy',
  'webrtc:call-cancel',
  'webrtc:ringing',
  'webrtc:video-switch',
  'webrtc:video-toggle',
  'inbox_notification_created',
  'inbox_notification_updated',
  'messages_cleared',
  'conversation_read_sync',
  'user.profile.updated',
  'offline_sync_truncated',
  'badge_updated',
  'linked_badge_updated',
  'anonymous_identity_changed',
  'bot_callback_answered',
  'bot_inline_query_answered',
  'frontend_updated',
])

/** Frames raised under another name with the whole frame. */
const RENAMED_FRAME: Record<string, string> = {
  message_status: 'message_status_update',
  message_status_update: 'message_status_update',
  typing_start: 'user_typing',
  typing_stop: 'user_typing',
  typing: 'user_typing',
  group_member_added: 'group_member_added',
  removed_from_conversation: 'removed_from_conversation',
  member_removed: 'member_removed',
  notification: 'notification',
}

export class WebSocketClient {
  private transport: SocketTransport | null = null
  /** Identifies the current socket; events of any older one are ignored. */
  private generation = 0
  private connecting = false
  isConnected = false
  reconnectAttempts = 0
  isReconnecting = false
  isManualDisconnect = false
  private awaitingPong = false
  lastPongTime = 0
  lastHeartbeatSendTime = 0
  private pongs = { count: 0, at: 0 }
  private shouldEmitPendingFlush = false
  private serverReady = false
  private started = false
  private waitingForNetwork = false
  private heartbeatTimer: ReturnType<typeof setInterval> | null = null
  private pongTimer: ReturnType<typeof setTimeout> | null = null
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null
  private onlineListener: (() => void) | null = null
  private visibilityListener: (() => void) | null = null
  private readonly messageHandlers = new Map<string, FrameHandler[]>()
  private stateListeners = new Set<(s: WebSocketConnectionState) => void>()

  constructor(private readonly deps: WebSocketClientDeps) {}

  // ---- the event bus ----

  on(event: string, handler: FrameHandler): void {
    const list = this.messageHandlers.get(event) ?? []
    this.messageHandlers.set(event, [...list, handler])
  }

  off(event: string, handler: FrameHandler): void {
    const list = this.messageHandlers.get(event)
    if (!list) return
    const i = list.indexOf(handler)
    if (i === -1) return
    this.messageHandlers.set(event, [...list.slice(0, i), ...list.slice(i + 1)])
  }

  emit(event: string, payload: unknown): void {
    // A copy: handlers may subscribe or unsubscribe while running.
    for (const handler of [...(this.messageHandlers.get(event) ?? [])]) {
      try {
        handler(payload)
      } catch (e) {
        console.error('事件处理器执行错误:', event, e)
      }
    }
  }

  // ---- state ----

  get state(): WebSocketConnectionState {
    if (this.isManualDisconnect) return 'stopped'
    if (this.isConnected) return this.serverReady ? 'ready' : 'open'
    if (this.waitingForNetwork) return 'waitingForNetwork'
    if (this.reconnectTimer) return 'reconnectScheduled'
    if (this.connecting) return 'connecting'
    return this.started ? 'reconnectScheduled' : 'idle'
  }

  onStateChange(fn: (s: WebSocketConnectionState) => void): () => void {
    this.stateListeners.add(fn)
    return () => this.stateListeners.delete(fn)
  }

  private notifyState(): void {
    const s = this.state
    for (const fn of this.stateListeners) {
      try {
        fn(s)
      } catch (e) {
        console.error('[ws] state listener failed', e)
      }
    }
  }

  /** Pongs received over the client's life (the debug page counts heartbeats from it). */
  get pongCount(): number {
    return this.pongs.count
  }

  /** When the last pong arrived; 0 before the first. */
  get lastPongAt(): number {
    return this.pongs.at
  }

  getConnectionStatus(): ConnectionStatus {
    return {
      connected: this.isConnected,
      reconnecting: this.isReconnecting,
      reconnectAttempts: this.reconnectAttempts,
    }
  }

  // ---- connecting ----

  async connect(): Promise<void> {
    if (this.transport || this.connecting) {
      console.warn('[ws] connect skipped: a socket is open or opening')
      return
    }
    this.isManualDisconnect = false
    this.started = true
    this.connecting = true
    const gen = ++this.generation
    this.held = []
    this.notifyState()
    try {
      let ticket: string | null | undefined
      try {
        ticket = await this.deps.requestTicket()
      } catch (e) {
        if (gen === this.generation) this.ticketFailed(e)
        throw e
      }
      if (gen !== this.generation) return
      if (!ticket) {
        this.ticketFailed(null)
        throw new Error('Failed to get WebSocket ticket')
      }
      const url = this.deps.buildUrl(ticket)
      const factory = this.deps.transport()
      const transport = await factory(url, this.eventsFor(gen))
      if (gen !== this.generation) {
        // Stopped or replaced while the socket was opening.
        await transport.close().catch(() => {})
        return
      }
      this.transport = transport
      this.connecting = false
      // The plug-in answers once the socket is open; the browser raises its own open event.
      if (transport.kind === 'shell') this.handleOpen(gen)
      else this.notifyState()
    } catch (e) {
      if (gen !== this.generation) return
      this.connecting = false
      console.error('[ws] connect failed:', e instanceof Error ? e.message : e)
      this.isConnected = false
      this.reconnect()
    }
  }

  private eventsFor(gen: number): TransportEvents {
    const current = () => gen === this.generation
    return {
      onOpen: () => {
        if (current()) this.handleOpen(gen)
      },
      onData: (data) => {
        if (!current()) return
        // The plug-in may deliver frames before its connect call answers: hold them until open.
        if (!this.isConnected && this.held) this.held.push(data)
        else this.take(data, gen)
      },
      onClose: (code) => {
        if (!current()) return
        // Frames the socket delivered before it closed are still to be handled, in order, before
        // the close is reported: a status, a call's end or a read mark is not sent again.
        if (this.queuedFor(gen)) this.pendingClose = { code, gen }
        else this.handleClose(code)
      },
      onError: (e) => {
        if (!current()) return
        console.warn('[ws] socket error', e)
        this.isConnected = false
      },
    }
  }

  private held: unknown[] | null = null

  // A backlog arrives as thousands of socket events. Handled one per event, each message pays the
  // page's per-task work (the reactive flush and the renders it starts, the microtask checkpoint)
  // on its own; queued and handled in slices, a slice's messages share it, and the page still gets
  // a turn between slices. The order of frames is kept. Frames still queued when their socket
  // closes are handled before the close is reported (see onClose); only a socket the client gives
  // up itself (a manual stop, a dead connection) drops what it left: the messages among them were
  // not acknowledged, so the service sends them again on the next connection's ready_for_sync.
  private inbound: Array<{ data: unknown; gen: number }> = []
  private inboundHead = 0
  private sliceArmed = false
  /** A close that waits for the frames its socket left in the queue. */
  private pendingClose: { code: number; gen: number } | null = null

  /** Whether frames of the socket `gen` wait in the queue (a socket's frames are the queue's tail). */
  private queuedFor(gen: number): boolean {
    return this.inboundHead < this.inbound.length && this.inbound[this.inbound.length - 1].gen === gen
  }

  private take(data: unknown, gen: number): void {
    const slice = this.deps.slice
    if (!slice) {
      void this.handleData(data, gen)
      return
    }
    this.inbound.push({ data, gen })
    if (this.sliceArmed) return
    this.sliceArmed = true
    slice(() => this.runSlice())
  }

  private runSlice(): void {
    this.sliceArmed = false
    if (this.pendingClose && this.inboundHead >= this.inbound.length) {
      this.inbound = []
      this.inboundHead = 0
      this.reportPendingClose()
      return
    }
    const started = this.deps.now()
    let handled = 0
    while (this.inboundHead < this.inbound.length) {
      const { data, gen } = this.inbound[this.inboundHead]
      if (gen !== this.generation) {
        this.inboundHead++
        continue
      }
      // Only pushed messages share a slice: their handlers are written to run side by side. Any
      // other frame (a read mark, a status, a call) waits for a slice of its own, so the handlers
      // of the messages before it have finished their work when it is handled, as they had when
      // each frame was a task of its own.
      const frame = typeof data === 'string' ? this.frameOf(data) : null
      const message = frame !== null && isPushedMessage(frame)
      if (!message && handled > 0) break
      this.inboundHead++
      handled++
      if (frame) {
        this.sawLife()
        this.dispatch(frame)
      } else if (typeof data !== 'string') {
        void this.handleData(data, gen)
      }
      if (!message || this.deps.now() - started >= SLICE_MS) break
    }
    if (this.inboundHead < this.inbound.length || this.pendingClose) {
      this.sliceArmed = true
      this.deps.slice?.(() => this.runSlice())
      return
    }
    this.inbound = []
    this.inboundHead = 0
  }

  /** Reports a waiting close, in a slice of its own after the frames its socket left. */
  private reportPendingClose(): void {
    const pending = this.pendingClose
    this.pendingClose = null
    if (pending && pending.gen === this.generation) this.handleClose(pending.code)
  }


  // One notice per outage, in our own words: the ticket request is retried with every reconnection,
  // and neither the service's raw text nor a toast per attempt helps the user.
  private ticketFailureShown = false

  private ticketFailed(error: unknown): void {
    if (this.ticketFailureShown) return
    const status = (error as { status?: unknown; response?: { status?: unknown } } | null)?.status ?? (error as { response?: { status?: unknown } } | null)?.response?.status
    // An expired sign-in has its own road and notice.
    if (status === 401) return
    this.ticketFailureShown = true
    this.deps.toastWarning(TEXT_SEND_FAILED)
  }

  private handleOpen(gen: number): void {
    if (gen !== this.generation) return
    this.ticketFailureShown = false
    this.connecting = false
    this.isConnected = true
    this.serverReady = false
    this.waitingForNetwork = false
    this.shouldEmitPendingFlush = this.reconnectAttempts > 0
    this.reconnectAttempts = 0
    this.isReconnecting = false
    this.lastPongTime = this.deps.now()
    this.awaitingPong = false
    this.emit('connection_status', { connected: true, reconnecting: false, reconnectAttempt: 0 })
    this.notifyState()
    const held = this.held ?? []
    this.held = null
    for (const data of held) void this.handleData(data, gen)
  }

  private handleClose(code: number): void {
    this.dropTransport()
    this.isConnected = false
    this.serverReady = false
    this.stopHeartbeat()
    this.stopVisibilityProbe()
    this.emit('connection_status', { connected: false })
    if (code === POLICY_VIOLATION && this.lastTransportKind === 'browser') this.isManualDisconnect = true
    if (!this.isManualDisconnect) this.reconnect()
    this.notifyState()
  }

  private lastTransportKind: SocketTransport['kind'] | null = null

  private dropTransport(): void {
    const t = this.transport
    if (t) this.lastTransportKind = t.kind
    this.transport = null
    this.connecting = false
    this.generation++
    if (t) void t.close().catch(() => {})
  }

  private reconnect(): void {
    if (this.isManualDisconnect || this.isReconnecting) return
    this.isReconnecting = true
    if (!this.deps.isOnline()) {
      this.waitingForNetwork = true
      this.emit('connection_status', {
        connected: false,
        reconnecting: true,
        reconnectAttempt: this.reconnectAttempts,
        waitingForNetwork: true,
      })
      if (!this.onlineListener) {
        this.onlineListener = () => {
          this.removeOnlineListener()
          this.waitingForNetwork = false
          this.isReconnecting = false
          this.reconnectAttempts = 0
          this.reconnect()
        }
        this.deps.addWindowListener('online', this.onlineListener)
      }
      this.notifyState()
      return
    }
    this.reconnectAttempts++
    const ceiling = Math.min(MAX_DELAY, BASE_DELAY * 2 ** (this.reconnectAttempts - 1))
    const delay = this.deps.random() * ceiling
    this.emit('connection_status', { connected: false, reconnecting: true, reconnectAttempt: this.reconnectAttempts })
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null
      this.isReconnecting = false
      if (!this.isConnected && !this.isManualDisconnect) void this.connect()
      else this.notifyState()
    }, delay)
    this.notifyState()
  }

  private removeOnlineListener(): void {
    if (!this.onlineListener) return
    this.deps.removeWindowListener('online', this.onlineListener)
    this.onlineListener = null
  }

  private markDead(reason: string): void {
    // The socket has closed already; its close is reported once its queued frames are handled.
    if (this.pendingClose?.gen === this.generation) return
    console.warn('[ws] connection dead:', reason)
    this.stopHeartbeat()
    this.stopVisibilityProbe()
    this.isConnected = false
    this.serverReady = false
    this.dropTransport()
    this.emit('connection_status', { connected: false })
    if (!this.isManualDisconnect) this.reconnect()
    this.notifyState()
  }

  async disconnect(): Promise<void> {
    this.isManualDisconnect = true
    this.pendingClose = null
    this.ticketFailureShown = false
    this.isReconnecting = false
    this.waitingForNetwork = false
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer)
    this.reconnectTimer = null
    this.removeOnlineListener()
    this.stopHeartbeat()
    this.stopVisibilityProbe()
    const t = this.transport
    this.transport = null
    this.connecting = false
    this.generation++
    this.isConnected = false
    this.serverReady = false
    this.reconnectAttempts = 0
    this.notifyState()
    if (t) {
      this.lastTransportKind = t.kind
      try {
        await t.close()
      } catch (e) {
        console.warn('[ws] close failed', e)
      }
    }
  }

  // ---- heartbeat ----

  private startHeartbeat(): void {
    this.stopHeartbeat()
    this.heartbeatTimer = setInterval(() => this.heartbeatTick(), HEARTBEAT_INTERVAL)
  }

  private stopHeartbeat(): void {
    if (this.heartbeatTimer) clearInterval(this.heartbeatTimer)
    this.heartbeatTimer = null
    if (this.pongTimer) clearTimeout(this.pongTimer)
    this.pongTimer = null
  }

  private heartbeatTick(): void {
    if (!this.isConnected || !this.transport?.isOpen()) return
    if (this.awaitingPong) {
      this.markDead('no pong since the last ping')
      return
    }
    this.sendPing()
  }

  private sendPing(): void {
    const t = this.transport
    if (!t) return
    this.lastHeartbeatSendTime = this.deps.now()
    this.awaitingPong = true
    const gen = this.generation
    const onFail = (e: unknown) => {
      if (gen === this.generation) this.markDead(`ping failed: ${String(e)}`)
    }
    try {
      void t.send(JSON.stringify({ type: 'ping', timestamp: this.deps.now() })).catch(onFail)
    } catch (e) {
      onFail(e)
      return
    }
    if (this.pongTimer) clearTimeout(this.pongTimer)
    this.pongTimer = setTimeout(() => {
      this.pongTimer = null
      if (this.awaitingPong && gen === this.generation) this.markDead('pong timed out')
    }, PONG_TIMEOUT)
  }

  // Any frame shows the connection alive. During a long backlog the pong waits behind thousands
  // of frames the page is still working through; without this the socket would be dropped
  // mid-backlog for a pong that is on its way.
  private sawLife(): void {
    if (!this.awaitingPong) return
    this.awaitingPong = false
    this.lastPongTime = this.deps.now()
    if (this.pongTimer) clearTimeout(this.pongTimer)
    this.pongTimer = null
  }

  private startVisibilityProbe(): void {
    if (this.visibilityListener) return
    this.visibilityListener = () => {
      if (!this.deps.isDocumentVisible() || this.isManualDisconnect) return
      if (this.deps.now() - this.lastPongTime <= 2 * HEARTBEAT_INTERVAL) return
      if (!this.transport?.isOpen()) {
        this.markDead('socket closed while hidden')
        return
      }
      this.sendPing()
    }
    this.deps.addVisibilityListener(this.visibilityListener)
  }

  private stopVisibilityProbe(): void {
    if (!this.visibilityListener) return
    this.deps.removeVisibilityListener(this.visibilityListener)
    this.visibilityListener = null
  }

  // ---- sending ----

  sendMessage(type: string, fields: Record<string, unknown> = {}): void {
    const isCall = type.startsWith('webrtc:')
    const t = this.transport
    if (this.isConnected && t?.isOpen()) {
      if (isCall) console.info('[ws] send', type)
      const gen = this.generation
      const onFail = (e: unknown) => {
        if (gen !== this.generation) return
        this.markDead(`send failed: ${String(e)}`)
        if (!isCall) this.deps.toastWarning(TEXT_SEND_FAILED)
      }
      try {
        void t.send(JSON.stringify({ type, ...fields, timestamp: this.deps.now() })).catch(onFail)
      } catch (e) {
        onFail(e)
      }
      return
    }
    // An acknowledgement belongs to the socket that delivered the message; once that socket is
    // gone the service sends the message again, so there is nothing to warn about or retry.
    if (type === ACK_FRAME) return
    console.error('[ws] not connected; frame dropped:', type)
    if (!this.isManualDisconnect && !this.isReconnecting) this.markDead('send while disconnected')
    if (!isCall) this.deps.toastWarning(TEXT_SEND_DISCONNECTED)
  }

  // ---- inbound ----

  private async handleData(data: unknown, gen: number): Promise<void> {
    let text: string
    try {
      if (typeof data === 'string') text = data
      else if (typeof Blob !== 'undefined' && data instanceof Blob) text = await data.text()
      else if (data instanceof ArrayBuffer) text = new TextDecoder().decode(data)
      else if (Array.isArray(data)) text = new TextDecoder().decode(new Uint8Array(data as number[]))
      else {
        console.warn('[ws] ignored a frame of an unknown kind')
        return
      }
    } catch (e) {
      console.warn('[ws] unreadable frame', e)
      return
    }
    if (gen !== this.generation) return
    const frame = this.frameOf(text)
    if (!frame) return
    this.sawLife()
    this.dispatch(frame)
  }

  /** The frame a text holds; null (logged) when it is not a JSON object. */
  private frameOf(text: string): Frame | null {
    let frame: unknown
    try {
      frame = JSON.parse(text)
    } catch {
      console.warn('[ws] ignored a frame that is not JSON')
      return null
    }
    if (!frame || typeof frame !== 'object' || Array.isArray(frame)) {
      console.warn('[ws] ignored a frame that is not an object')
      return null
    }
    return frame as Frame
  }


  /** Turns one inbound frame into its local event(s). */
  dispatch(frame: Frame): void {
    const type = typeof frame.type === 'string' ? frame.type : ''
    const payload = payloadOf(frame)
    switch (type) {
      case 'connected':
        this.lastPongTime = this.deps.now()
        this.awaitingPong = false
        if (this.pongTimer) clearTimeout(this.pongTimer)
        this.pongTimer = null
        this.serverReady = true
        this.startHeartbeat()
        this.startVisibilityProbe()
        this.emit('server_connected', frame)
        if (this.shouldEmitPendingFlush) {
          this.shouldEmitPendingFlush = false
          this.emit('pending_flush', {})
        }
        this.notifyState()
        return
      case 'pong':
        this.awaitingPong = false
        this.lastPongTime = this.deps.now()
        this.pongs = { count: this.pongs.count + 1, at: this.lastPongTime }
        if (this.pongTimer) clearTimeout(this.pongTimer)
        this.pongTimer = null
        return
      case 'message':
      case 'new_message':
        if (payload.type === 'message_deleted') {
          this.emit('message_deleted', payload)
          return
        }
        if (this.blockedSender(payload)) return
        this.emit('new_message', frame)
        return
      case 'message_deleted':
        this.emit('message_deleted', payload)
        return
      case 'user_online':
        this.emit('user_status_change', { ...frame, status: 'online' })
        return
      case 'user_offline':
        this.emit('user_status_change', { ...frame, status: 'offline' })
        return
      case 'group_member_joined':
        this.emit('group_member_change', { ...frame, action: 'joined' })
        return
      case 'group_member_left':
        this.emit('group_member_change', { ...frame, action: 'left' })
        return
      case 'enterprise_invitation':
        this.emit('notification', { type: 'enterprise.invitation', data: payload })
        return
      case 'message.read':
        this.emit('message_read', frame)
        this.emit('message.read', frame)
        return
      case 'webrtc:offer':
        if (this.blockedCaller(payload)) return
        this.emit('webrtc:offer', payload)
        return
      case 'user.disabled':
        void this.forceSignOut(frame, TEXT_DISABLED, 'ACCOUNT_DISABLED')
        return
      case 'device.logged_out':
        void this.forceSignOut(frame, TEXT_DEVICE_LOGGED_OUT, 'DEVICE_LOGGED_OUT')
        return
      case 'auth.force_check':
        void this.deps.checkAuth().catch(() => {})
        return
      case '':
        return
    }
    if (RENAMED_FRAME[type]) {
      this.emit(RENAMED_FRAME[type], frame)
      return
    }
    if (SAME_NAME_PAYLOAD.has(type)) {
      this.emit(type, payload)
      return
    }
    console.warn('[ws] unhandled frame type:', type)
  }

  private blockedSender(payload: Frame): boolean {
    const sender = payload.senderId ?? payload.sender?.id ?? payload.sender?.userId
    if (sender === undefined || sender === null || sender === '') return false
    try {
      if (!this.deps.isBlacklisted(String(sender))) return false
    } catch (e) {
      console.warn('[ws] blacklist check failed; delivering', e)
      return false
    }
    this.deps.securityLog('blocked:message:incoming', {
      targetUserId: String(sender),
      conversationId: payload.conversationId ?? '',
      messageId: payload.id ?? payload.messageId ?? '',
    })
    return true
  }

  private blockedCaller(payload: Frame): boolean {
    const caller = payload.senderId ?? payload.sender?.id
    if (caller === undefined || caller === null || caller === '') return false
    try {
      if (!this.deps.isBlacklisted(String(caller))) return false
    } catch (e) {
      console.warn('[ws] blacklist check failed; delivering', e)
      return false
    }
    const conversationId = payload.conversationId
    this.deps.securityLog('blocked:call:incoming', {
      targetUserId: String(caller),
      conversationId: conversationId ?? '',
    })
    if (conversationId) {
      this.sendMessage('webrtc:call-reject', { data: { conversationId, targetUserId: String(caller) } })
    }
    return true
  }

  private async forceSignOut(frame: Frame, fallback: string, fallbackCode: string): Promise<void> {
    const data = (frame.data ?? {}) as Frame
    const text = String(frame.message || data.message || fallback)
    const code = String(frame.code || data.code || fallbackCode)
    console.warn('[ws] forced sign-out:', code)
    this.deps.toastError(text)
    await this.disconnect()
    await new Promise((r) => setTimeout(r, 1_000))
    await this.deps.forcedSignOut()
  }
}
