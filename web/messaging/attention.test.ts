// The incoming road end to end through the app event bus: frames reach the device's
// notification manager (a fake) and the badge summary store through their real subscribers, and
// the window title follows the counts.
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { blinkSessionTitle, registerBadgeSources, registerSessionBadgeGetter, subscribeBadgeEvents, syncSessionChrome, useBadgeSummaryStore, useUnreadBadgeCounts } from '@/badges'
import { appEvents } from '@/core/events'
import { BURST_QUIET_MS, subscribeMessageAttention, type AttentionManager } from '@/device'
import { attentionChannels, badgeChannel } from './attention'
import { initWebSocketListeners, provideListenerServices, resetWebSocketListeners } from './listeners'
import type { BusHandler, ListenerServices } from './listeners/services'
import { useMessageStore } from './messageStore'
import { provideMessageStoreServices } from './store/services'
import { conv, fakeWorld, ok, type FakeWorld } from './store/testServices'

let world: FakeWorld
let handlers: Map<string, BusHandler[]>
let settings: Awaited<ReturnType<ListenerServices['notifySettings']>>
let hidden: boolean
let minute: number
let manager: AttentionManager & { sounds: number; vibrations: unknown[]; shown: Parameters<AttentionManager['show']>[0][] }
const offs: Array<() => void> = []

let attentionNow = 0
// The handlers' promises, then the frame that the counts, title and badge summary wait for (a
// timer stands in within 100 ms when no frame comes).
const settle = async () => {
  for (let i = 0; i < 6; i++) await new Promise((r) => setTimeout(r, 0))
  await new Promise((r) => setTimeout(r, 120))
}
const emit = (event: string, payload: unknown) => (handlers.get(event) ?? []).forEach((h) => h(payload))
const message = (id: string, conversationId: string, extra: Record<string, unknown> = {}) => ({
  type: 'message',
  data: { id, conversationId, senderId: `peer-${conversationId}`, receiverId: 'me', content: `text ${id}`, messageType: 'text', timestamp: world.clock.now, sender: { id: `peer-${conversationId}`, nickname: 'Peer' }, ...extra },
})

function setHidden(value: boolean) {
  hidden = value
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => value })
}

beforeEach(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
  setActivePinia(createPinia())
  world = fakeWorld()
  provideMessageStoreServices({ ...world.services, patchBadgeConversations: (totals) => badgeChannel().patch({ conversations: totals }) })
  handlers = new Map()
  setHidden(false)
  minute = 12 * 60
  settings = { messageNotification: true, groupNotification: true, onlyMentioned: false, doNotDisturb: false, dndStartMinutes: 22 * 60, dndEndMinutes: 7 * 60, sound: true }
  manager = {
    sounds: 0,
    vibrations: [],
    shown: [],
    async playMessageSound(ignoreLocalPrefs) {
      expect(ignoreLocalPrefs).toBe(true)
      this.sounds++
    },
    vibrate(pattern) {
      this.vibrations.push(pattern)
    },
    async show(options) {
      this.shown.push(options)
      return { ok: true, channel: 'web' }
    },
  }
  attentionNow = 0
  offs.push(subscribeMessageAttention(manager, () => attentionNow), subscribeBadgeEvents(), appEvents.on('attention:titleBlink', () => blinkSessionTitle()))
  provideListenerServices({
    bus: {
      on: (e, h) => void handlers.set(e, [...(handlers.get(e) ?? []), h]),
      off: (e, h) => void handlers.set(e, (handlers.get(e) ?? []).filter((x) => x !== h)),
      sendMessage: () => {},
      isConnected: false,
    },
    currentUserId: () => 'me',
    notifySettings: async () => settings,
    minuteOfDay: () => minute,
    documentHidden: () => hidden,
    windowFocused: async () => null,
    ...attentionChannels(),
    banner: () => {},
    toast: () => {},
    alert: () => {},
    openExternal: () => {},
    navigate: () => {},
    t: (key) => key,
    pushedSender: (frame) => ({ id: String(frame.senderId), name: 'Peer' }),
    prefetchMedia: () => {},
    updateConversationDetails: () => {},
    removeConversationDetails: () => {},
    removeGroup: () => {},
    lowerGroupJoinRequests: () => {},
    notices: null,
    badge: badgeChannel(),
    now: () => world.clock.now,
  })
  initWebSocketListeners()
  const store = useMessageStore()
  registerBadgeSources({ conversations: () => store.conversations, conversationsSynced: () => store.conversationsSyncedFromApi })
  const counts = useUnreadBadgeCounts()
  registerSessionBadgeGetter(
    () => counts.badgeCounts.value.unmuted,
    () => counts.messageUnreadCount.value,
  )
  world.api.getConversations.mockResolvedValueOnce(ok({ conversations: [conv('c1', { name: 'Peer chat', avatar: 'p.png' }), conv('c2', { name: 'Open chat' })] }))
  await store.fetchConversations()
  store.setCurrentConversation(store.conversations.find((c) => c.id === 'c2') ?? null)
})

afterEach(() => {
  resetWebSocketListeners()
  offs.splice(0).forEach((off) => off())
  syncSessionChrome('')
  setHidden(false)
  vi.useRealTimers()
})

describe('a new message asks for attention through the app event bus', () => {
  it('for another conversation: one sound with the vibration pattern and one notification, even when the frame repeats', async () => {
    emit('new_message', message('m1', 'c1'))
    await settle()
    emit('new_message', message('m1', 'c1'))
    await settle()
    expect(manager.sounds).toBe(1)
    expect(manager.vibrations).toEqual([[100, 50, 100]])
    expect(manager.shown).toEqual([{ title: 'Peer chat', body: 'text m1', icon: 'p.png', tag: 'c1', data: { conversationId: 'c1', messageId: 'm1' } }])
  })

  it('a burst of 500 messages sounds and vibrates once and counts them all; after a quiet second the next sounds again', async () => {
    for (let i = 0; i < 500; i++) {
      attentionNow += 2
      emit('new_message', message(`b${i}`, i % 2 ? 'c1' : 'c2'))
    }
    await settle()
    expect(manager.sounds).toBe(1)
    expect(manager.vibrations).toEqual([[100, 50, 100]])
    expect(useBadgeSummaryStore().summary.conversations).toEqual({ totalUnread: 500, totalUnreadUnmuted: 500 })
    attentionNow += BURST_QUIET_MS - 1
    emit('new_message', message('still-burst', 'c1'))
    await settle()
    expect(manager.sounds).toBe(1)
    attentionNow += BURST_QUIET_MS
    emit('new_message', message('next', 'c1'))
    await settle()
    expect(manager.sounds).toBe(2)
    expect(manager.vibrations).toHaveLength(2)
  })

  it('in the conversation in view: the sound but no notification', async () => {
    emit('new_message', message('m2', 'c2'))
    await settle()
    expect(manager.sounds).toBe(1)
    expect(manager.shown).toEqual([])
  })

  it('in do-not-disturb hours: silent, yet counted', async () => {
    settings = { ...settings, doNotDisturb: true }
    minute = 23 * 60
    emit('new_message', message('m3', 'c1'))
    await settle()
    expect(manager.sounds).toBe(0)
    expect(manager.vibrations).toEqual([])
    expect(manager.shown).toEqual([])
    expect(useBadgeSummaryStore().summary.conversations).toEqual({ totalUnread: 1, totalUnreadUnmuted: 1 })
  })

  it('puts the conversation totals into the badge summary and the count into the title', async () => {
    const store = useMessageStore()
    store.updateConversation('c2', { isMuted: true })
    emit('new_message', message('a', 'c1'))
    emit('new_message', message('b', 'c1'))
    emit('new_message', message('c', 'c2'))
    await settle()
    expect(useBadgeSummaryStore().summary.conversations).toEqual({ totalUnread: 3, totalUnreadUnmuted: 2 })
    syncSessionChrome('Alice')
    expect(document.title).toBe('(2条新消息)Alice · Orvane')
  })

  it('while the page is hidden the title blinks with the new count', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    syncSessionChrome('Alice')
    setHidden(true)
    emit('new_message', message('h1', 'c1'))
    await settle()
    expect(document.title).toBe('(1条新消息)Alice · Orvane')
    vi.advanceTimersByTime(1_000)
    expect(document.title).toBe('Alice · Orvane')
    vi.advanceTimersByTime(1_000)
    expect(document.title).toBe('(1条新消息)Alice · Orvane')
  })
})
