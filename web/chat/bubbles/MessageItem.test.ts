import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { defineComponent, h } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { catalogues } from '@/core/i18n'
import type { Message } from '@/models/message'
import { toast } from '@/core/toast'
import { registerCurrentUser } from '@/core/currentUser'
import { setBotTransportForTests } from '../botAPI'
import MessageItem from './MessageItem.vue'
import SystemMessage from './SystemMessage.vue'
import AnonymousAvatar from './AnonymousAvatar.vue'
import { GROUP_MEMBERS, REMEASURE_ROW } from './context'

// The red-packet amount reads the wallet's display settings; tests use the defaults.
vi.mock('@/core/publicConfig', () => ({ getPublicConfigs: async () => ({}) }))

// Under happy-dom the sanitiser loses the first node of its input (browsers keep it), so texts
// whose markup matters start with plain words.

const Blank = defineComponent({ render: () => h('div') })

function makeRouter(): Router {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/chat/:id', component: Blank },
      { path: '/browser', component: Blank },
      { path: '/profile', component: Blank },
      { path: '/group-member/:groupId/:id', component: Blank },
      { path: '/contact/:id', name: 'ContactDetail', component: Blank },
      { path: '/red-packet/:id', name: 'RedPacketDetail', component: Blank },
    ],
  })
}

const i18n = () =>
  createI18n({
    legacy: false,
    locale: 'zh-CN',
    fallbackLocale: 'zh-CN',
    messages: catalogues as never,
    missingWarn: false,
    fallbackWarn: false,
  })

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

let router: Router

async function mountItem(props: Record<string, unknown>, provide: Record<symbol, unknown> = {}) {
  const w = mount(MessageItem, {
    props: { conversationId: 'c1', ...props } as never,
    global: { plugins: [i18n(), router], provide },
    attachTo: document.body,
  })
  await flushPromises()
  return w
}

beforeEach(async () => {
  setActivePinia(createPinia())
  router = makeRouter()
  await router.push('/chat/c1?x=1')
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  setBotTransportForTests(null)
  document.body.innerHTML = ''
})

describe('a bubble for every message type', () => {
  const cases: Array<[string, Partial<Message>, string, string[]]> = [
    ['link-preview', { content: 'https://example.com/a', metadata: { linkPreview: { url: 'https://example.com/a', title: 'Example Page', siteName: 'Example' } } }, '.link-preview-stack', ['https://example.com/a', 'Example Page']],
    ['text', { content: 'hello there', metadata: { redPacket: { redPacketId: 'r1', amount: 1234, status: 'claimed' } } }, '.red-packet-bubble', ['恭喜发财，大吉大利', '1,234', '已领完']],
    ['text', { content: 'hello there' }, '.text-bubble', ['hello there']],
    ['rich-text', { content: { text: 'rich body' } }, '.text-bubble', ['rich body']],
    ['image', { metadata: { imageUrl: 'https://cdn.test/a.png' } }, '.image-bubble', []],
    ['sticker', { metadata: { imageUrl: 'https://cdn.test/s.png' } }, '.image-bubble', []],
    ['file', { content: 'report.pdf', metadata: { fileName: 'report.pdf', fileSize: 2048, mimeType: 'application/pdf' } }, '.file-card', ['report.pdf', '2.00 KB', 'PDF']],
    ['video', { videoUrl: 'https://cdn.test/v.mp4', metadata: { duration: 75, fileName: 'clip.mp4' } }, '.video-bubble', ['1:15']],
    ['video_note', { content: { video: { url: 'https://cdn.test/n.mp4', duration: 9 } } }, '.video-bubble', ['0:09']],
    ['animation', { metadata: { fileUrl: 'https://cdn.test/g.mp4', duration: 3 } }, '.video-bubble', ['0:03']],
    ['audio', { metadata: { duration: 3.4, fileUrl: 'https://cdn.test/a.webm' } }, '.voice-bubble', ['3"']],
    ['voice', { metadata: { duration: 12, fileUrl: 'https://cdn.test/v.webm' } }, '.voice-bubble', ['12"']],
    ['music', { content: 'song.mp3', metadata: { fileName: 'song.mp3', fileSize: 1024, duration: 200.2, mimeType: 'audio/mpeg' } }, '.file-card--music', ['song.mp3', '200" · 1.00 KB', 'MP3']],
    ['location', { content: 'x', metadata: { locationName: 'Harbour', locationAddress: 'Pier 3', latitude: 22.3, longitude: 114.2 } }, '.location-bubble', ['Harbour', 'Pier 3', '查看地图']],
    ['share', { content: 'c', metadata: { shareType: 'article', title: 'Big News', excerpt: 'short' } }, '.share-bubble', ['Big News', 'short', '文章']],
    ['call', { content: '通话时长 01:00', metadata: { callType: 'video', status: 'timeout' } }, '.call-bubble', ['视频通话', '未接听']],
    ['card', { content: JSON.stringify({ type: 'friend', userName: 'Dora', department: 'Ops', position: 'Lead' }) }, '.contact-card-bubble', ['Dora', 'Ops · Lead', '好友名片']],
    ['forward', { content: 'x', metadata: { originalMessageType: 'text', originalContent: 'forwarded words', forwardFrom: { senderName: 'Zed' } } }, '.forward-bubble', ['转发自 Zed', 'forwarded words']],
    ['chat-record', { content: '', metadata: { title: 'Our chat', records: [{ senderName: 'A', content: 'one' }, { senderName: 'B', content: 'two' }, { senderName: 'C', content: 'three' }] } }, '.chat-record-bubble', ['Our chat', 'A: one', '共 3 条消息']],
    ['poll', { content: 'q?' }, '.message-unsupported', ['暂不支持的消息类型: poll']],
  ]

  it.each(cases)('%s draws its bubble', async (messageType, over, selector, texts) => {
    const w = await mountItem({ message: msg({ messageType, ...over }) })
    const bubble = w.find(selector)
    expect(bubble.exists()).toBe(true)
    for (const text of texts) expect(bubble.text()).toContain(text)
    // Exactly one bubble kind is drawn per row.
    expect(w.findAll('.message-bubble-wrap > *').filter((n) => !n.classes('bot-inline-keyboard')).length).toBe(1)
  })
})

describe('sender text is never markup', () => {
  it('shows an <img onerror> text literally', async () => {
    const evil = '<img src=x onerror=alert(1)>'
    const w = await mountItem({ message: msg({ content: evil }) })
    const text = w.find('.message-text')
    expect(text.find('img').exists()).toBe(false)
    expect(text.text()).toBe(evil)
  })

  it('keeps a mention name holding "><b> inside its span', async () => {
    const name = '"><b>bold'
    const w = await mountItem({ message: msg({ content: `hi @${name} end`, metadata: { mentions: [{ userId: 'u5', name }] } }), groupId: 'g1' })
    const text = w.find('.message-text')
    expect(text.find('b').exists()).toBe(false)
    const span = text.find('span.message-mention')
    expect(span.attributes('data-mention-user-id')).toBe('u5')
    expect(span.text()).toBe(`@${name}`)
    expect(text.text()).toContain(`@${name} end`)
  })

  it('opens nothing for a javascript: preview link', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    const push = vi.spyOn(router, 'push')
    const bad = 'javascript:alert(1)'
    const w = await mountItem({ message: msg({ messageType: 'link-preview', content: bad, metadata: { linkPreview: { url: bad, title: 'Click me', image: bad } } }) })
    expect(w.find('a').exists()).toBe(false)
    expect(w.find('img').exists()).toBe(false)
    await w.find('.link-preview-bubble__url').trigger('click')
    await w.find('.link-preview-card').trigger('click')
    await w.find('.link-preview-card__title').trigger('click')
    expect(push).not.toHaveBeenCalled()
    expect(open).not.toHaveBeenCalled()
    expect(w.text()).toContain(bad)
  })

  it('shows names, quotes, cards and file names as text', async () => {
    const html = '<b>x</b>'
    const cases: Array<Partial<Message>> = [
      { content: 'q', replyTo: { messageId: 'q1', content: html, senderId: 'u3', sender: { id: 'u3', nickname: html } } },
      { messageType: 'file', content: html, metadata: { fileName: html } },
      { messageType: 'card', content: JSON.stringify({ type: 'friend', userName: html }) },
      { messageType: 'location', content: html, metadata: { locationAddress: html } },
      { messageType: 'share', content: html, metadata: { shareType: 'moment', author: html } },
      { messageType: 'forward', content: html, metadata: { originalMessageType: 'file', fileName: html, forwardFrom: { senderName: html } } },
    ]
    for (const over of cases) {
      const w = await mountItem({ message: msg(over), groupId: 'g1', showSenderName: true })
      expect(w.find('b').exists()).toBe(false)
      expect(w.text()).toContain(html)
      w.unmount()
    }
  })

  it('does not open a forwarded file whose address is not http(s)', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    const w = await mountItem({ message: msg({ messageType: 'forward', metadata: { originalMessageType: 'file', fileName: 'a.txt', fileUrl: 'javascript:alert(1)' } }) })
    await w.find('.forward-bubble__file').trigger('click')
    expect(open).not.toHaveBeenCalled()
    expect(w.find('.forward-bubble__file-url').text()).toBe('javascript:alert(1)')
    const ok = await mountItem({ message: msg({ messageType: 'forward', metadata: { originalMessageType: 'file', fileName: 'a.txt', fileUrl: 'https://cdn.test/a.txt' } }) })
    await ok.find('.forward-bubble__file').trigger('click')
    expect(open).toHaveBeenCalledWith('https://cdn.test/a.txt', '_blank', 'noopener,noreferrer')
  })

  it('sets the anonymous colour as a background colour only', () => {
    const w = mount(AnonymousAvatar, { props: { nickname: 'Fox', color: 'red; background-image: url(https://evil.test/x)', text: '' } })
    const style = (w.element as HTMLElement).style
    expect(style.backgroundImage).toBe('')
    expect(w.text()).toBe('F')
    const good = mount(AnonymousAvatar, { props: { nickname: 'Fox', color: '#123456', text: 'AB cd', size: 'xs' } })
    expect((good.element as HTMLElement).style.backgroundColor).toMatch(/#123456|rgb\(18, 52, 86\)/)
    expect(good.text()).toBe('AB')
    expect((good.element as HTMLElement).style.fontSize).toBe('12px')
    expect(mount(AnonymousAvatar, { props: { size: 72 } }).text()).toBe('?')
  })
})

describe('text bubble', () => {
  it('highlights everyone only when the text holds "@所有人"', async () => {
    const without = await mountItem({ message: msg({ content: 'meeting now', metadata: { mentionAll: true } }), groupId: 'g1' })
    expect(without.find('.message-mention').exists()).toBe(false)
    const withIt = await mountItem({ message: msg({ content: 'hey @所有人 meeting now', metadata: { mentionAll: true } }), groupId: 'g1' })
    expect(withIt.find('.message-mention').attributes('data-mention-user-id')).toBe('all')
  })

  it('opens a mentioned member from a tap, and the first name-matched member from the bubble', async () => {
    const members = () => [{ userId: 'u7', nickname: 'Ann' }]
    const w = await mountItem({ message: msg({ content: 'ask @Ann please' }), groupId: 'g1' }, { [GROUP_MEMBERS]: members } as never)
    await w.find('.message-mention').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/group-member/g1/u7')
    await router.push('/chat/c1')
    await w.find('.text-bubble').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/group-member/g1/u7')
  })

  it('opens web links in the in-app browser with the way back', async () => {
    const w = await mountItem({ message: msg({ content: 'see https://example.com/page?q=1 now' }) })
    await w.find('a.message-link').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/browser')
    expect(router.currentRoute.value.query).toEqual({ url: 'https://example.com/page?q=1', returnTo: '/chat/c1?x=1' })
  })

  it('shows the quote, the edited tag and the link card', async () => {
    const w = await mountItem({
      message: msg({ content: 'ok', replyTo: { messageId: 'q1', content: 'the question', senderId: 'u3', sender: { id: 'u3', nickname: 'Carol' } }, metadata: { isEdited: true, linkPreview: { url: 'https://a.test', title: 'A' } } }),
    })
    expect(w.find('.reply-quote').text()).toBe('Carol：the question')
    expect(w.find('.message-edited-tag').text()).toBe('已编辑')
    expect(w.find('.link-preview-card__title').text()).toBe('A')
  })
})

describe('status marks', () => {
  it.each([
    ['sending', false, '.message-status__sending'],
    ['failed', false, '.message-status__failed'],
    ['sent', false, null],
    ['delivered', false, null],
    ['read', false, null],
    ['sent', true, '.message-status__sent'],
    ['delivered', true, '.message-status__delivered'],
    ['read', true, '.message-status__read'],
  ])('%s with read status %s', async (status, showReadStatus, selector) => {
    const w = await mountItem({ message: msg({ content: 'x', status, isOwn: true }), showReadStatus })
    const marks = w.find('.message-status').findAll('*')
    if (selector) expect(w.find(selector).exists()).toBe(true)
    else expect(marks.length).toBe(0)
  })

  it('shows the blocked text with no retry, and hides marks in multi-select mode', async () => {
    const blocked = await mountItem({ message: msg({ content: 'x', status: 'failed', isOwn: true, metadata: { sendErrorReason: 'blocked' } }) })
    expect(blocked.find('.message-status__blocked').text()).toBe('你已被对方拉黑')
    expect(blocked.find('.message-status__failed').exists()).toBe(false)
    const multi = await mountItem({ message: msg({ content: 'x', status: 'sending', isOwn: true }), isMultiSelectMode: true })
    expect(multi.find('.message-status').exists()).toBe(false)
  })

  it('retries uploads for media and resends the rest', async () => {
    for (const [messageType, event] of [
      ['image', 'retry'],
      ['music', 'retry'],
      ['text', 'retryMessage'],
      ['location', 'retryMessage'],
    ] as const) {
      const w = await mountItem({ message: msg({ messageType, content: 'x', status: 'failed', isOwn: true }) })
      await w.find('.message-status__failed').trigger('click')
      expect(w.emitted(event)?.length).toBe(1)
      expect(w.emitted(event === 'retry' ? 'retryMessage' : 'retry')).toBeUndefined()
    }
  })
})

describe('row', () => {
  it('shows the forwarded tag, the sender line with the real sender and the time label', async () => {
    const w = await mountItem({
      message: msg({
        content: 'x',
        realSender: { nickname: 'Real Ray' },
        metadata: { isAnonymous: true, anonymousProfile: { nickname: 'Masked', avatarColor: '#333333' }, isForwarded: true, forwardFrom: { senderName: 'Origin' } },
      }),
      groupId: 'g1',
      showSenderName: true,
      showTimeLabel: true,
    })
    expect(w.find('.message-forwarded-tag').text()).toBe('转发自 Origin')
    expect(w.find('.message-sender__name').text()).toBe('Masked')
    expect(w.find('.message-sender__real').text()).toBe('(实为 Real Ray)')
    expect(w.find('.message-sender__real').attributes('title')).toBe('真实发送者：Real Ray')
    expect(w.find('.anonymous-avatar').exists()).toBe(true)
    expect(w.find('.message-time-label').text()).not.toBe('')
    expect(w.attributes('data-message-id')).toBe('m1')
  })

  it("a forward of an anonymous message shows the forwarder, not the source's alias", async () => {
    const w = await mountItem({
      message: msg({
        messageType: 'forward',
        content: 'x',
        sender: { id: 'u2', nickname: 'Forwarder' },
        metadata: { isAnonymous: true, anonymousProfile: { nickname: 'Masked' }, isForwarded: true, forwardFrom: { senderName: 'Masked' }, originalMessageType: 'text', originalContent: 'x' },
      }),
      groupId: 'g1',
      showSenderName: true,
    })
    expect(w.find('.anonymous-avatar').exists()).toBe(false)
    expect(w.find('.message-sender__name').text()).not.toBe('Masked')
  })

  it.each([
    ['anonymous', { metadata: { isAnonymous: true, anonymousProfile: { nickname: 'M' } } }, '', null],
    ['virtual', { senderType: 'virtual' }, '', null],
    ['own', { isOwn: true }, '', '/profile'],
    ['group member', {}, 'g1', '/group-member/g1/u2'],
    ['contact', {}, '', '/contact/u2'],
    ['visitor', { senderType: 'visitor' }, '', '/contact/u2?type=visitor'],
  ])('avatar click of a %s sender', async (_name, over, groupId, target) => {
    const w = await mountItem({ message: msg({ content: 'x', ...over }), groupId })
    await w.find('.message-avatar').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe(target ?? '/chat/c1?x=1')
  })

  it("draws the user's own rows with the user's own name on the avatar", async () => {
    registerCurrentUser(() => ({ id: 'me', nickname: 'Zoe' }))
    try {
      const w = await mountItem({ message: msg({ content: 'x', isOwn: true, senderId: 'me' }) })
      expect(w.findComponent({ name: 'UserAvatar' }).props('name')).toBe('Zoe')
    } finally {
      registerCurrentUser(null)
    }
  })

  it('toggles the selection from any click or right-click in multi-select mode', async () => {
    const w = await mountItem({ message: msg({ content: 'go https://example.com' }), isMultiSelectMode: true, isSelected: true })
    expect(w.find('.message-check').attributes('aria-checked')).toBe('true')
    await w.find('a.message-link').trigger('click')
    await w.trigger('contextmenu')
    expect(w.emitted('toggleSelect')?.length).toBe(2)
    expect(w.emitted('contextMenu')).toBeUndefined()
    expect(router.currentRoute.value.path).toBe('/chat/c1')
  })

  it('tells the page to re-measure when a keyboard row appears or an image loads', async () => {
    const remeasure = vi.fn()
    const w = await mountItem({ message: msg({ content: 'x', metadata: { reply_markup: { inline_keyboard: [[{ text: 'A', callback_data: 'a' }]] } } }) }, { [REMEASURE_ROW]: remeasure } as never)
    expect(remeasure).toHaveBeenCalledWith('m1')
    expect(w.emitted('resize')?.[0]).toEqual(['m1'])
    const img = await mountItem({ message: msg({ messageType: 'image', metadata: { imageUrl: 'https://cdn.test/a.png' } }) }, { [REMEASURE_ROW]: remeasure } as never)
    await img.find('img').trigger('load')
    expect(img.emitted('imageLoad')?.length).toBe(1)
    expect(remeasure).toHaveBeenCalledTimes(2)
  })
})

function touch(type: string, x: number, y: number): Event {
  const e = new Event(type, { bubbles: true, cancelable: true })
  const point = { clientX: x, clientY: y }
  Object.defineProperty(e, 'touches', { value: type === 'touchend' ? [] : [point] })
  Object.defineProperty(e, 'changedTouches', { value: [point] })
  return e
}

describe('gestures', () => {
  it('long-presses after 500 ms and swallows the following click for 600 ms', async () => {
    vi.useFakeTimers()
    const w = await mountItem({ message: msg({ content: 'see https://example.com/x' }) })
    const row = w.element
    row.dispatchEvent(touch('touchstart', 10, 10))
    vi.advanceTimersByTime(499)
    expect(w.emitted('longPress')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(w.emitted('longPress')?.[0]).toEqual([expect.objectContaining({ id: 'm1' }), 10, 10])
    row.dispatchEvent(touch('touchend', 10, 10))
    await w.find('a.message-link').trigger('click')
    expect(router.currentRoute.value.path).toBe('/chat/c1')
    vi.advanceTimersByTime(601)
    await w.find('a.message-link').trigger('click')
    vi.useRealTimers()
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/browser')
  })

  it('calls the long press off once the finger moves more than 8 px', async () => {
    vi.useFakeTimers()
    const w = await mountItem({ message: msg({ content: 'x' }) })
    w.element.dispatchEvent(touch('touchstart', 10, 10))
    w.element.dispatchEvent(touch('touchmove', 19, 10))
    vi.advanceTimersByTime(600)
    expect(w.emitted('longPress')).toBeUndefined()
    w.element.dispatchEvent(touch('touchend', 19, 10))
    w.element.dispatchEvent(touch('touchstart', 10, 10))
    w.element.dispatchEvent(touch('touchmove', 18, 10))
    vi.advanceTimersByTime(500)
    expect(w.emitted('longPress')?.length).toBe(1)
  })

  it('emits the context menu on right-click, then ignores clicks for 600 ms', async () => {
    vi.useFakeTimers()
    const w = await mountItem({ message: msg({ messageType: 'call', content: 'x', metadata: { callType: 'voice' } }) })
    await w.trigger('contextmenu')
    expect(w.emitted('contextMenu')?.length).toBe(1)
    await w.find('.call-bubble').trigger('click')
    expect(w.emitted('handleCallRecord')).toBeUndefined()
    vi.advanceTimersByTime(601)
    await w.find('.call-bubble').trigger('click')
    expect(w.emitted('handleCallRecord')?.length).toBe(1)
  })

  it('previews an image from a tap that moved at most 10 px, not from a longer drag', async () => {
    const w = await mountItem({ message: msg({ messageType: 'image', metadata: { imageUrl: 'https://cdn.test/a.png', originalImageUrl: 'https://cdn.test/full.png' } }) })
    const bubble = w.find('.image-bubble').element
    bubble.dispatchEvent(touch('touchstart', 0, 0))
    bubble.dispatchEvent(touch('touchmove', 12, 0))
    bubble.dispatchEvent(touch('touchend', 12, 0))
    expect(w.emitted('previewImage')).toBeUndefined()
    bubble.dispatchEvent(touch('touchstart', 0, 0))
    bubble.dispatchEvent(touch('touchmove', 6, 6))
    bubble.dispatchEvent(touch('touchend', 6, 6))
    expect(w.emitted('previewImage')?.[0]?.[0]).toBe('https://cdn.test/full.png')
  })
})

describe('file card controls', () => {
  const file = msg({ messageType: 'file', content: 'a.zip', metadata: { fileName: 'a.zip', fileSize: 10, mimeType: 'application/zip' } })

  it.each([
    [{ uploadProgress: { stage: 'uploading', percentage: 40 } }, 'pause', 'pause', 1],
    [{ uploadProgress: { stage: 'failed', percentage: 40 } }, 'retry-upload', 'retry', 0],
    [{ downloadProgress: { status: 'downloading', percentage: 25 } }, 'cancel-download', 'cancelDownload', 1],
    [{ downloadProgress: { status: 'failed' } }, 'retry-download', 'download', 0],
  ])('%o shows %s', async (props, control, event, rings) => {
    const w = await mountItem({ message: file, ...props })
    const button = w.find('.file-card__control')
    expect(button.attributes('data-control')).toBe(control)
    await button.trigger('click')
    expect(w.emitted(event)?.length).toBe(1)
    expect(w.emitted('fileDetail')).toBeUndefined()
    expect(w.findAll('.file-card__ring').length).toBe(rings)
  })

  it('writes " 下载中 " with the percentage and opens the detail only when idle', async () => {
    const busy = await mountItem({ message: file, downloadProgress: { status: 'downloading', percentage: 25.4 } })
    expect(busy.find('.file-card__size').text()).toBe('下载中 25%')
    expect(busy.find('.file-card__size').element.textContent).toBe(' 下载中 25%')
    await busy.find('.file-card').trigger('click')
    expect(busy.emitted('fileDetail')).toBeUndefined()
    const idle = await mountItem({ message: file })
    expect(idle.find('.file-card__control').exists()).toBe(false)
    await idle.find('.file-card').trigger('click')
    expect(idle.emitted('fileDetail')?.length).toBe(1)
  })
})

describe('bot inline keyboard', () => {
  const keyboard = (rows: unknown[][]) => msg({ content: 'pick', metadata: { reply_markup: { inline_keyboard: rows } } })

  it("draws each row as equal columns (the keyboard's width is checked in the browser)", async () => {
    const w = await mountItem({ message: keyboard([[{ text: 'One', callback_data: '1' }], [{ text: 'a' }, { text: 'b' }, { text: 'c' }]]) })
    const rows = w.findAll('.bot-inline-keyboard__row')
    expect(rows.map((r) => r.findAll('button').length)).toEqual([1, 3])
    expect((rows[1].element as HTMLElement).style.gridTemplateColumns).toBe('repeat(3, minmax(0, 1fr))')
  })

  it('needs a known conversation and sits below non-text bubbles', async () => {
    const none = await mountItem({ message: keyboard([[{ text: 'x', callback_data: 'x' }]]), conversationId: '' })
    expect(none.find('.bot-inline-keyboard').exists()).toBe(false)
    const image = await mountItem({ message: msg({ messageType: 'image', metadata: { imageUrl: 'https://cdn.test/a.png', reply_markup: { inline_keyboard: [[{ text: 'x', callback_data: 'x' }]] } } }) })
    expect(image.find('.message-bubble-wrap > .bot-inline-keyboard').exists()).toBe(true)
    const text = await mountItem({ message: keyboard([[{ text: 'x', callback_data: 'x' }]]) })
    expect(text.find('.text-bubble-stack > .bot-inline-keyboard').exists()).toBe(true)
  })

  it('opens only http(s) url buttons, without opener', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    const w = await mountItem({ message: keyboard([[{ text: 'bad', url: 'javascript:alert(1)' }, { text: 'good', url: 'https://bot.test/x' }]]) })
    const [bad, good] = w.findAll('.bot-inline-keyboard__button')
    await bad.trigger('click')
    expect(open).not.toHaveBeenCalled()
    await good.trigger('click')
    expect(open).toHaveBeenCalledWith('https://bot.test/x', '_blank', 'noopener,noreferrer')
  })

  it('disables every button while a callback runs', async () => {
    let finish: (v: unknown) => void = () => undefined
    const calls: unknown[] = []
    setBotTransportForTests((options) => {
      calls.push(options.data)
      return new Promise((resolve) => (finish = resolve))
    })
    const w = await mountItem({ message: keyboard([[{ text: 'A', callback_data: 'a' }, { text: 'B', callback_data: 'b' }]]) })
    const buttons = w.findAll('.bot-inline-keyboard__button')
    await buttons[0].trigger('click')
    expect(buttons.every((b) => (b.element as HTMLButtonElement).disabled)).toBe(true)
    await buttons[1].trigger('click')
    expect(calls).toEqual([{ conversation_id: 'c1', message_id: 'm1', callback_data: 'a' }])
    finish({ success: true })
    await flushPromises()
    expect(buttons.some((b) => (b.element as HTMLButtonElement).disabled)).toBe(false)
  })
})

describe('bot inline keyboard failures', () => {
  it.each([
    [{ success: false, message: '按钮已过期' }, '按钮已过期'],
    [{ success: false }, '操作失败，请稍后重试'],
  ])('a failed callback %o toasts %s', async (reply, text) => {
    const error = vi.spyOn(toast, 'error').mockImplementation(() => undefined)
    setBotTransportForTests(async () => reply)
    const w = await mountItem({ message: msg({ content: 'pick', metadata: { reply_markup: { inline_keyboard: [[{ text: 'A', callback_data: 'a' }]] } } }) })
    await w.find('.bot-inline-keyboard__button').trigger('click')
    await flushPromises()
    expect(error).toHaveBeenCalledWith(text)
  })
})

describe('voice', () => {
  it('registers its element under the message id and lets one voice play at a time', async () => {
    const refs = new Map<string, HTMLAudioElement>()
    const a = await mountItem({ message: msg({ id: 'v1', messageType: 'audio', metadata: { duration: 2, fileUrl: 'https://cdn.test/1.webm' } }), audioRefs: refs })
    await mountItem({ message: msg({ id: 'v2', messageType: 'voice', metadata: { duration: 2, fileUrl: 'https://cdn.test/2.webm' } }), audioRefs: refs })
    expect([...refs.keys()]).toEqual(['v1', 'v2'])
    const other = refs.get('v2')!
    Object.defineProperty(other, 'paused', { value: false, configurable: true })
    const pause = vi.spyOn(other, 'pause').mockImplementation(() => undefined)
    refs.get('v1')!.dispatchEvent(new Event('play'))
    expect(pause).toHaveBeenCalled()
    await a.find('.voice-bubble').trigger('click')
    expect(a.emitted('playAudio')?.length).toBe(1)
    a.unmount()
    expect([...refs.keys()]).toEqual(['v2'])
  })
})

describe('SystemMessage', () => {
  it('draws the system text as text', () => {
    const w = mount(SystemMessage, {
      props: { message: msg({ id: 's1', messageType: 'system', content: '<b>joined</b>' }), showTimeLabel: false },
      global: { plugins: [i18n()] },
    })
    expect(w.attributes('data-message-id')).toBe('s1')
    expect(w.find('b').exists()).toBe(false)
    expect(w.find('.system-message').text()).toBe('<b>joined</b>')
  })
})
