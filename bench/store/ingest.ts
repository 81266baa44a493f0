// Ingest of a ready_for_sync backlog in the browser: the real realtime client (over a socket
// stand-in that hands each frame to the page as its own task, like a WebSocket does, a socket
// read's worth of frames queued at a time), the message store's handlers, the store and the
// IndexedDB offline cache. The same frame texts are also parsed alone with JSON.parse, the floor
// any client pays. Results land on window.__bench.
import { createPinia, setActivePinia } from 'pinia'
import { type Conversation, mapConversation } from '@/models/conversation'
import { mapHistoryMessage } from '@/models/message'
import { offlineCache } from '@/messaging/cache'
import { initWebSocketListeners, provideListenerServices } from '@/messaging/listeners'
import { useMessageStore } from '@/messaging/messageStore'
import { messagePreview } from '@/messaging/preview'
import { toPushedSender } from '@/messaging/records'
import { provideMessageStoreServices } from '@/messaging/store/services'
import { WebSocketClient } from '@/realtime/webSocketClient'
import type { SocketTransport, TransportEvents } from '@/realtime/transports'

interface BenchResult {
  messages: number
  conversations: number
  frameBytes: number
  parseMs: number
  ingestMs: number
  storeMs: number
  deliveryMs: number
  ratio: number
  longestTaskMs: number
  longTasks: number
  heldInStore: number
  heldInCache: number
  acknowledged: number
}

declare global {
  interface Window {
    __bench?: BenchResult | { error: string }
  }
}

const params = new URLSearchParams(location.search)
const N = Number(params.get('messages') ?? 10_000)
const CONVERSATIONS = Number(params.get('conversations') ?? 20)
// Set by the runner when it profiles: the CPU profile then covers the ingest alone.
const profiling = params.get('profile') === '1'
const ME = 'a0a0a0a0a0a0a0a0a0a0a0a0'
const hex = (n: number, width = 24) => n.toString(16).padStart(width, '0')

function makeFrames(): string[] {
  const base = Date.now() - N * 1000
  const frames: string[] = []
  for (let i = 0; i < N; i++) {
    const c = i % CONVERSATIONS
    const peer = hex(0xb000 + c)
    frames.push(
      JSON.stringify({
        type: 'message',
        timestamp: base + i * 1000,
        data: {
          id: hex(0x100000 + i),
          conversationId: hex(0xc000 + c),
          senderId: peer,
          receiverId: ME,
          content: `backlog message ${i}: the quick brown fox jumps over the lazy dog`,
          messageType: 'text',
          timestamp: base + i * 1000,
          status: 'sent',
          metadata: { sequence: Math.floor(i / CONVERSATIONS) + 1 },
          sender: { id: peer, nickname: `Peer ${c}`, username: `peer${c}`, avatar: '' },
        },
      }),
    )
  }
  return frames
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.floor(s.length / 2)]
}

/** What one read of a socket holds: the frames that fit in it are queued back to back. */
const READ_BYTES = 64 * 1024

/** The frames in reads of at most READ_BYTES (a frame larger than that is a read of its own). */
function reads(frames: string[]): string[][] {
  const out: string[][] = []
  let read: string[] = []
  let bytes = 0
  for (const f of frames) {
    if (read.length && bytes + f.length > READ_BYTES) {
      out.push(read)
      read = []
      bytes = 0
    }
    read.push(f)
    bytes += f.length
  }
  if (read.length) out.push(read)
  return out
}

/**
 * Hands every frame to `onFrame`, one task each, as a socket with a backlog does: the frames of a
 * read are queued back to back, and the next read is queued once the page starts on the current
 * one, so at most two reads wait and the page is never flooded with the whole backlog at once.
 * Resolves after the last frame.
 */
function deliver(frames: string[], onFrame: (text: string) => void): Promise<void> {
  return new Promise((resolve) => {
    if (!frames.length) {
      resolve()
      return
    }
    const channel = new MessageChannel()
    const chunks = reads(frames)
    let next = 0
    let position = 0
    // The position of the last queued read's first frame: its arrival queues the read after it.
    let trigger = -1
    const queueRead = () => {
      if (next >= chunks.length) return
      trigger = position
      for (const f of chunks[next++]) {
        channel.port2.postMessage(f)
        position++
      }
    }
    let got = 0
    channel.port1.onmessage = (e) => {
      if (got === trigger) queueRead()
      onFrame(e.data as string)
      if (++got === frames.length) {
        channel.port1.close()
        resolve()
      }
    }
    queueRead()
  })
}

/**
 * What reading the frames costs the page before any client code runs: the same delivery, each
 * frame only parsed. The browser's task per frame is paid by any client and is not the store's.
 */
async function deliveryAlone(frames: string[]): Promise<number> {
  const runs: number[] = []
  for (let r = 0; r < 3; r++) {
    let sink = 0
    const t0 = performance.now()
    await deliver(frames, (text) => {
      sink += (JSON.parse(text) as { data: { timestamp: number } }).data.timestamp & 1
    })
    runs.push(performance.now() - t0)
    if (sink < 0) console.log(sink)
  }
  return median(runs)
}

function parseAlone(frames: string[]): number {
  const runs: number[] = []
  for (let r = 0; r < 7; r++) {
    const t0 = performance.now()
    let sink = 0
    for (const f of frames) sink += (JSON.parse(f) as { data: { timestamp: number } }).data.timestamp & 1
    runs.push(performance.now() - t0)
    if (sink < 0) console.log(sink)
  }
  return median(runs)
}

async function run(): Promise<BenchResult> {
  const frames = makeFrames()
  const frameBytes = frames.reduce((n, f) => n + f.length, 0)

  let longestTaskMs = 0
  let longTasks = 0
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      longTasks++
      longestTaskMs = Math.max(longestTaskMs, e.duration)
    }
  })

  setActivePinia(createPinia())
  offlineCache.setCurrentUserId(ME)
  await offlineCache.clearAll()

  const conversations: Conversation[] = Array.from({ length: CONVERSATIONS }, (_, c) =>
    mapConversation(
      { conversationId: hex(0xc000 + c), type: 'private', name: `Peer ${c}`, targetId: hex(0xb000 + c), lastActiveAt: Date.now() - N * 2000 },
      { currentUserId: ME, previewFromText: (t) => t, systemText: () => '', defaultSystemText: '', removedText: '' },
    ),
  )
  const ok = <T>(data: T) => Promise.resolve({ success: true, data })
  provideMessageStoreServices({
    messageAPI: {
      sendTextMessage: () => Promise.resolve({ success: false, message: 'offline' }),
      getMessageHistory: () => ok({ messages: [] }),
      getMessageContext: () => ok({ messages: [] }),
      getMessageHistoryCursor: () => ok({ messages: [] }),
    },
    conversationAPI: {
      getConversations: () => ok({ conversations: [] }),
      markConversationAsRead: () => ok({}),
    },
    // cache=0 leaves the offline cache out, to see the store's own share.
    cache: params.get('cache') === '0' ? { ...offlineCache, saveMessages: async () => {}, saveMessageBatches: async () => {} } : offlineCache,
    currentUser: () => ({ id: ME, username: 'me', nickname: 'Me' }),
    currentEnterpriseId: () => null,
    includeCsVisitorInTotals: () => false,
    isConnected: () => true,
    isBlacklisted: () => false,
    securityLog: () => {},
    mapConversation: (item) => item as unknown as Conversation,
    mapHistoryMessage: (item) => mapHistoryMessage(item),
    messagePreview: (m) => messagePreview(m),
    senderDisplayName: () => '',
    conversationDetails: { get: () => null, remove: () => {} },
    removeGroup: () => {},
    patchBadgeConversations: () => {},
    toastWarning: () => {},
    t: (k) => k,
    now: () => Date.now(),
  })
  const store = useMessageStore()
  for (const c of conversations) await store.addConversation(c)

  // The socket stand-in: frames arrive one task each once the client says it is ready.
  let acknowledged = 0
  let events: TransportEvents | null = null
  const deliverBacklog = () => deliver(frames, (text) => events?.onData(text))
  const transport = (url: string, ev: TransportEvents): Promise<SocketTransport> => {
    events = ev
    void url
    setTimeout(() => {
      ev.onOpen()
      ev.onData(JSON.stringify({ type: 'connected', data: { userId: ME } }))
    }, 0)
    return Promise.resolve({
      kind: 'browser',
      isOpen: () => true,
      async send(text: string) {
        // Outbound frames start with their type (the client puts it first).
        if (text.startsWith('{"type":"message.delivered"')) acknowledged++
        else if (text.startsWith('{"type":"ready_for_sync"')) {
          started = performance.now()
          if (profiling) console.profile('ingest')
          deliverBacklog()
        }
      },
      async close() {},
    })
  }

  let started = 0
  const client = new WebSocketClient({
    requestTicket: async () => 'bench',
    buildUrl: () => 'ws://bench.invalid/ws',
    transport: () => transport,
    isOnline: () => true,
    addWindowListener: () => {},
    removeWindowListener: () => {},
    addVisibilityListener: () => {},
    removeVisibilityListener: () => {},
    isDocumentVisible: () => true,
    now: () => Date.now(),
    random: () => 0.5,
    toastWarning: () => {},
    toastError: () => {},
    isBlacklisted: () => false,
    securityLog: () => {},
    forcedSignOut: async () => {},
    checkAuth: async () => {},
  })

  provideListenerServices({
    bus: client,
    currentUserId: () => ME,
    notifySettings: async () => ({ messageNotification: true, groupNotification: true, onlyMentioned: false, doNotDisturb: false, dndStartMinutes: null, dndEndMinutes: null, sound: false }),
    minuteOfDay: () => 12 * 60,
    documentHidden: () => false,
    windowFocused: async () => null,
    playMessageSound: () => {},
    showNotification: () => {},
    blinkTitle: () => {},
    banner: () => {},
    toast: () => {},
    alert: () => {},
    openExternal: () => {},
    navigate: () => {},
    t: (k) => k,
    pushedSender: (frame, groupId) => toPushedSender(frame, groupId),
    prefetchMedia: () => {},
    updateConversationDetails: () => {},
    removeConversationDetails: () => {},
    removeGroup: () => {},
    lowerGroupJoinRequests: () => {},
    notices: null,
    badge: null,
    now: () => Date.now(),
  })
  initWebSocketListeners()

  const parseMs = parseAlone(frames)
  const deliveryMs = await deliveryAlone(frames)
  // The baseline's own long task must not count: start observing in a fresh task.
  await new Promise((r) => setTimeout(r, 50))

  observer.observe({ type: 'longtask', buffered: false })
  // A "longest task" of 0 only means something if the observer reports at all: a deliberate
  // long task must show up before the ingest starts.
  await new Promise((r) => setTimeout(r, 0))
  const busyUntil = performance.now() + 120
  while (performance.now() < busyUntil) {
    // Holds the page, as a slow handler would.
  }
  await new Promise((r) => setTimeout(r, 100))
  if (longestTaskMs < 100) throw new Error(`the long-task observer did not report a deliberate 120 ms task (saw ${longestTaskMs} ms)`)
  longestTaskMs = 0
  longTasks = 0
  await client.connect()
  const held = () => Object.values(store.messages).reduce((n, list) => n + list.length, 0)
  await new Promise<void>((resolve) => {
    const unread = () => store.conversations.reduce((n, c) => n + (c.unreadCount || 0), 0)
    const check = () => (held() >= N && acknowledged >= N && unread() >= N ? resolve() : setTimeout(check, 5))
    check()
  })
  const storeMs = performance.now() - started
  await store.flushIncomingCache()
  const ingestMs = performance.now() - started
  if (profiling) console.profileEnd('ingest')
  // Let the last long-task entries arrive.
  await new Promise((r) => setTimeout(r, 50))
  observer.disconnect()
  await client.disconnect()

  const stats = await offlineCache.getConversationStats()
  return {
    messages: N,
    conversations: CONVERSATIONS,
    frameBytes,
    parseMs,
    ingestMs,
    storeMs,
    deliveryMs,
    ratio: ingestMs / parseMs,
    longestTaskMs,
    longTasks,
    heldInStore: held(),
    heldInCache: params.get('cache') === '0' ? N : stats.reduce((n, s) => n + s.count, 0),
    acknowledged,
  }
}

run().then(
  (r) => (window.__bench = r),
  (e) => (window.__bench = { error: e instanceof Error ? `${e.message}\n${e.stack}` : String(e) }),
)
