import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { camelize, defineComponent, h, nextTick, reactive, type Component } from 'vue'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'
import { catalogues } from '@/core/i18n'
import type { Message } from '@/models/message'
import MessageList from './MessageList.vue'
import CallBubble from '../bubbles/CallBubble.vue'
import ChatRecordBubble from '../bubbles/ChatRecordBubble.vue'
import ContactCardBubble from '../bubbles/ContactCardBubble.vue'
import FileCard from '../bubbles/FileCard.vue'
import ForwardBubble from '../bubbles/ForwardBubble.vue'
import ImageBubble from '../bubbles/ImageBubble.vue'
import ShareBubble from '../bubbles/ShareBubble.vue'
import VideoBubble from '../bubbles/VideoBubble.vue'
import VoiceBubble from '../bubbles/VoiceBubble.vue'
import type { DownloadProgress } from '../bubbles'

vi.mock('@/core/publicConfig', () => ({ getPublicConfigs: async () => ({}) }))

const Blank = defineComponent({ render: () => h('div') })

const msg = (over: Partial<Message> = {}): Message =>
  ({
    id: 'm1',
    conversationId: 'c1',
    senderId: 'u2',
    content: '',
    messageType: 'text',
    status: 'sent',
    timestamp: Date.UTC(2026, 0, 5, 8, 30),
    readBy: [],
    metadata: {},
    ...over,
  }) as Message

async function mountList(messages: Message[], props: Record<string, unknown> = {}) {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: Blank }] })
  await router.push('/chat/c1')
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(MessageList, {
    props: {
      messages,
      decorate: (m: Message) => ({ ...m, isOwn: m.senderId === 'me', senderName: 'Peer', avatar: '' }),
      showTimeLabel: () => false,
      formatTime: () => '',
      showSenderName: false,
      isGroup: false,
      hasMore: false,
      loading: false,
      loadingMore: false,
      conversationId: 'c1',
      ...props,
    } as never,
    global: { plugins: [i18n, router] },
    attachTo: document.body,
  })
  await flushPromises()
  return w
}

// The list draws only the rows inside its box; the test DOM has no layout, so the box is given one.
let restoreBox: () => void = () => undefined
beforeAll(() => {
  const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight')
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 })
  restoreBox = () => {
    if (own) Object.defineProperty(HTMLElement.prototype, 'clientHeight', own)
    else delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight
  }
})
afterAll(() => restoreBox())
afterEach(() => {
  document.body.innerHTML = ''
})

const file = { messageType: 'file', content: 'a.pdf', metadata: { fileName: 'a.pdf', fileSize: 10, fileUrl: 'https://cdn.test/a.pdf' } }
const voice = { messageType: 'audio', metadata: { duration: 2, fileUrl: 'https://cdn.test/a.webm' } }
const video = { messageType: 'video', videoUrl: 'https://cdn.test/v.mp4', metadata: { fileName: 'v.mp4' } }
const card = { messageType: 'card', content: JSON.stringify({ type: 'friend', userName: 'Dora' }) }

// Each row: the message, the bubble that fires, its event and arguments, the list's event (by
// the name the page listens to) and what it carries besides the message.
type Relay = [label: string, over: Partial<Message>, bubble: Component, event: string, args: unknown[], listEvent: string, expected: (m: Message) => unknown[]]
const touch = new Event('touchstart')
const payload = { url: 'https://cdn.test/v.mp4', fileName: 'v.mp4' }
const relays: Relay[] = [
  ['voice play', voice, VoiceBubble, 'playAudio', [], 'play-audio', (m) => [m]],
  ['voice end', voice, VoiceBubble, 'audioEnded', [], 'audio-ended', (m) => [m]],
  ['voice error', voice, VoiceBubble, 'audioError', [], 'audio-error', (m) => [m]],
  ['image preview', { messageType: 'image', metadata: { imageUrl: 'https://cdn.test/i.png' } }, ImageBubble, 'previewImage', ['https://cdn.test/i.png'], 'preview-image', (m) => ['https://cdn.test/i.png', m]],
  ['image load', { messageType: 'image', metadata: { imageUrl: 'https://cdn.test/i.png' } }, ImageBubble, 'imageLoad', [touch], 'image-load', () => [touch]],
  ['forwarded image preview', { messageType: 'forward', metadata: { originalMessageType: 'image', originalImageUrl: 'https://cdn.test/f.png' } }, ForwardBubble, 'previewImage', ['https://cdn.test/f.png'], 'preview-image', (m) => ['https://cdn.test/f.png', m]],
  ['video preview', video, VideoBubble, 'previewVideo', [payload], 'preview-video', () => [payload]],
  ['file detail', file, FileCard, 'fileDetail', [], 'file-detail', (m) => [m]],
  ['file download', file, FileCard, 'download', [], 'download', (m) => [m]],
  ['file cancel download', file, FileCard, 'cancelDownload', [], 'cancel-download', (m) => [m]],
  ['file pause upload', file, FileCard, 'pause', [], 'pause-upload', (m) => [m]],
  ['file retry upload', file, FileCard, 'retry', [], 'retry-upload', (m) => [m]],
  ['call record', { messageType: 'call', metadata: { callType: 'video' } }, CallBubble, 'handleCallRecord', [], 'handle-call-record', (m) => [m]],
  ['chat record', { messageType: 'chat-record', metadata: { title: 'T', records: [] } }, ChatRecordBubble, 'openChatRecord', [], 'open-chat-record', (m) => [m]],
  ['share', { messageType: 'share', metadata: { shareType: 'article', title: 'A' } }, ShareBubble, 'openShareCard', [], 'open-share-card', (m) => [m]],
  ['card click', card, ContactCardBubble, 'handleCardClick', [], 'handle-card-click', (m) => [m]],
  ['card touch start', card, ContactCardBubble, 'handleCardTouchStart', [touch], 'handle-card-touch-start', (m) => [touch, m]],
  ['card touch end', card, ContactCardBubble, 'handleCardTouchEnd', [touch], 'handle-card-touch-end', (m) => [touch, m]],
]

describe('the list relays what a bubble reports', () => {
  it.each(relays)('%s', async (_label, over, bubble, event, args, listEvent, expected) => {
    const w = await mountList([msg({ id: 'x1', ...over })])
    const b = w.findComponent(bubble)
    expect(b.exists()).toBe(true)
    b.vm.$emit(event, ...args)
    const got = w.emitted(camelize(listEvent))
    expect(got).toHaveLength(1)
    const want = expected(msg({ id: 'x1', ...over }))
    expect(got![0]).toHaveLength(want.length)
    got![0].forEach((value, i) => {
      const w = want[i]
      if (w && typeof w === 'object' && 'id' in (w as object)) expect((value as Message).id).toBe((w as Message).id)
      else expect(value).toBe(w)
    })
  })

  it('tells a resend from an upload retry by the failed message type', async () => {
    const w = await mountList([
      msg({ id: 't1', senderId: 'me', status: 'failed', content: 'hello' }),
      msg({ id: 'i1', senderId: 'me', status: 'failed', messageType: 'image', metadata: { imageUrl: 'https://cdn.test/i.png' } }),
    ])
    const buttons = w.findAll('.message-status__failed')
    expect(buttons).toHaveLength(2)
    await buttons[0].trigger('click')
    await buttons[1].trigger('click')
    expect(w.emitted('retryMessage')?.map((e) => (e[0] as Message).id)).toEqual(['t1'])
    expect(w.emitted('retryUpload')?.map((e) => (e[0] as Message).id)).toEqual(['i1'])
  })

  it('passes a right click on the row as the message menu, and as selection while selecting', async () => {
    const w = await mountList([msg({ id: 'r1', content: 'hi' })])
    await w.find('[data-test=message]').trigger('contextmenu')
    expect((w.emitted('messageContextMenu')?.[0][1] as Message).id).toBe('r1')
    await w.setProps({ isMultiSelectMode: true, isMessageSelected: () => false } as never)
    await w.find('[data-test=message]').trigger('contextmenu')
    expect(w.emitted('messageContextMenu')).toHaveLength(1)
    expect((w.emitted('toggleMessageSelect')?.[0][0] as Message).id).toBe('r1')
  })
})

describe('what the list hands each row', () => {
  it('marks only the playing voice as playing', async () => {
    const w = await mountList([msg({ id: 'a1', ...voice }), msg({ id: 'a2', ...voice })], { playingAudioId: 'a2' })
    const bubbles = w.findAll('.voice-bubble')
    expect(bubbles.map((b) => b.classes('voice-bubble--playing'))).toEqual([false, true])
    await w.setProps({ playingAudioId: null } as never)
    expect(w.findAll('.voice-bubble--playing')).toHaveLength(0)
  })

  it('registers each voice element in the shared map, and moves it when the map is replaced', async () => {
    const first: Record<string, HTMLAudioElement | null> = {}
    const w = await mountList([msg({ id: 'a1', ...voice })], { audioRefs: null })
    await w.setProps({ audioRefs: first } as never)
    await nextTick()
    expect(first.a1).toBe(w.find('audio').element)
    const second = new Map<string, HTMLAudioElement>()
    await w.setProps({ audioRefs: second } as never)
    await nextTick()
    expect(second.get('a1')).toBe(w.find('audio').element)
    expect(first.a1).toBeUndefined()
  })

  it('reports the playing voice as ended when its row leaves the list, and only that one', async () => {
    const w = await mountList([msg({ id: 'a1', ...voice }), msg({ id: 'a2', ...voice }), msg({ id: 't1', content: 'hi' })], { playingAudioId: 'a2' })
    await w.setProps({ messages: [msg({ id: 't1', content: 'hi' })] } as never)
    await flushPromises()
    expect(w.emitted('audioEnded')?.map((e) => (e[0] as Message).id)).toEqual(['a2'])
  })

  it("shows a file's download progress from the page's map", async () => {
    const progress = reactive(new Map<string, DownloadProgress>())
    const w = await mountList([msg({ id: 'f1', ...file }), msg({ id: 'f2', ...file })], { downloadProgress: progress })
    progress.set('f2', { status: 'downloading', percentage: 40 })
    await nextTick()
    const cards = w.findAll('.file-card')
    expect(cards[0].text()).not.toContain('下载中')
    expect(cards[1].text()).toContain('下载中 40%')
  })

  it('asks to close the panels on a click only while one is open', async () => {
    const w = await mountList([msg({ content: 'hi' })], { showToolbar: false, showEmojiPicker: false })
    await w.find('[data-test=message-list]').trigger('click')
    expect(w.emitted('dismissPanels')).toBeUndefined()
    await w.setProps({ showEmojiPicker: true } as never)
    await w.find('[data-test=message-list]').trigger('click')
    await w.setProps({ showEmojiPicker: false, showToolbar: true } as never)
    await w.find('[data-test=message]').trigger('click')
    expect(w.emitted('dismissPanels')).toHaveLength(2)
  })
})
