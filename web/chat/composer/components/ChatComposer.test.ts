import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'
import { catalogues } from '@/core/i18n'
import { toast } from '@/core/toast'
import type { ComposerSendInput } from '../useComposer'
import ChatComposer from './ChatComposer.vue'
import EmojiPicker from './EmojiPicker.vue'

const i18n = () =>
  createI18n({
    legacy: false,
    locale: 'zh-CN',
    fallbackLocale: 'zh-CN',
    messages: catalogues as unknown as Record<string, Record<string, string>>,
    missingWarn: false,
    fallbackWarn: false,
  })

const members = [
  { userId: 'me', role: 'member', nickname: 'Me' },
  { userId: 'boss', role: 'owner', nickname: 'Boss' },
  { userId: 'u2', role: 'member', nickname: 'Bob', username: 'bob' },
]

function mountComposer(props: Record<string, unknown> = {}) {
  const sent: ComposerSendInput[] = []
  const wrapper = mount(ChatComposer, {
    props: {
      conversationId: 'c1',
      send: async (input: ComposerSendInput) => void sent.push(input),
      sendFrame: () => {},
      isConnected: () => true,
      isGroup: true,
      groupId: 'g1',
      selfId: 'me',
      members,
      stickerDeps: {
        readConfig: async () => ({ defaultEnabledIds: '5', packs: [{ id: 5, url: 'https://code.example/o/r/tree/main/p' }] }),
        fetchStickers: async () => [{ id: '5-0', name: 'sun', url: 'http://img/sun.png' }],
        storage: localStorage,
      },
      ...props,
    },
    global: { plugins: [i18n()] },
    attachTo: document.body,
  })
  return { wrapper, sent }
}

async function typeText(wrapper: ReturnType<typeof mountComposer>['wrapper'], text: string) {
  const area = wrapper.get('[data-test=message-input]')
  await area.setValue(text)
  const el = area.element as HTMLTextAreaElement
  el.setSelectionRange(text.length, text.length)
  await area.trigger('input')
}

let errors: string[]
beforeEach(() => {
  localStorage.clear()
  errors = []
  vi.spyOn(toast, 'error').mockImplementation((input) => {
    errors.push(typeof input === 'string' ? input : String(input.message ?? ''))
    return undefined
  })
  vi.spyOn(toast, 'success').mockImplementation(() => undefined)
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('ChatComposer', () => {
  it('shows more-tools while empty and send while there is text', async () => {
    const { wrapper } = mountComposer({ redPacketEnabled: true })
    expect(wrapper.find('[data-test=send]').exists()).toBe(false)
    await wrapper.get('[data-test=more-tools]').trigger('click')
    expect(wrapper.findAll('[data-test^=tool-]').map((b) => b.attributes('data-test'))).toEqual([
      'tool-image',
      'tool-camera',
      'tool-call',
      'tool-redpacket',
      'tool-file',
      'tool-contact',
      'tool-location',
    ])
    await typeText(wrapper, 'hi')
    expect(wrapper.find('[data-test=more-tools]').exists()).toBe(false)
    expect(wrapper.find('[data-test=send]').exists()).toBe(true)
  })

  it('hands each tool to the page by its key and closes the panel', async () => {
    const { wrapper } = mountComposer({ redPacketEnabled: true })
    const keys = ['image', 'camera', 'call', 'redpacket', 'file', 'contact', 'location']
    for (const key of keys) {
      await wrapper.get('[data-test=more-tools]').trigger('click')
      await wrapper.get(`[data-test=tool-${key}]`).trigger('click')
      expect(wrapper.find('[data-test=chat-toolbar]').exists()).toBe(false)
    }
    expect(wrapper.emitted('tool-action')?.map((e) => e[0])).toEqual(keys)
  })

  it('refuses "@所有人" from a plain member and sends nothing', async () => {
    const { wrapper, sent } = mountComposer()
    await typeText(wrapper, '@所有人 开会了')
    await wrapper.get('[data-test=message-input]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(sent).toEqual([])
    expect(errors).toEqual(['仅群主和管理员可以@所有人'])
    expect((wrapper.get('[data-test=message-input]').element as HTMLTextAreaElement).value).toBe('@所有人 开会了')
  })

  it('lets an owner pick the everyone entry and sends it as mentionAll', async () => {
    const owner = members.map((m) => (m.userId === 'me' ? { ...m, role: 'owner' } : m))
    const { wrapper, sent } = mountComposer({ members: owner })
    await typeText(wrapper, '@')
    const entries = wrapper.findAll('[data-test^=mention-]').map((e) => e.attributes('data-test'))
    expect(entries).toEqual(['mention-panel', 'mention-all', 'mention-boss', 'mention-u2'])
    await wrapper.get('[data-test=message-input]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(sent).toEqual([])
    expect((wrapper.get('[data-test=message-input]').element as HTMLTextAreaElement).value).toBe('@所有人 ')
    await typeText(wrapper, '@所有人 开会')
    await wrapper.get('[data-test=message-input]').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(sent).toEqual([{ conversationId: 'c1', content: '@所有人 开会', messageType: 'text', metadata: { mentions: [], mentionAll: true } }])
  })

  it('mentions a member picked from the filtered panel', async () => {
    const { wrapper, sent } = mountComposer()
    await typeText(wrapper, 'hey @bo')
    expect(wrapper.findAll('[data-test^=mention-]').map((e) => e.attributes('data-test'))).toEqual(['mention-panel', 'mention-boss', 'mention-u2'])
    await wrapper.get('[data-test=message-input]').trigger('keydown', { key: 'ArrowDown' })
    await wrapper.get('[data-test=message-input]').trigger('keydown', { key: 'Tab' })
    await typeText(wrapper, 'hey @Bob  see this')
    await wrapper.get('[data-test=send]').trigger('click')
    await flushPromises()
    expect(sent[0]!.metadata).toEqual({ mentions: [{ userId: 'u2', name: 'Bob' }], mentionAll: false })
  })

  it('counts characters above 1500 and names the number of pieces above 2000', async () => {
    const { wrapper } = mountComposer()
    await typeText(wrapper, 'x'.repeat(1500))
    expect(wrapper.find('[data-test=char-counter]').exists()).toBe(false)
    await typeText(wrapper, 'x'.repeat(4001))
    expect(wrapper.get('[data-test=char-counter]').text()).toBe('4001/2000 (将分3条发送)')
  })

  it('appends a chosen emoji and sends a chosen sticker as an image', async () => {
    const { wrapper, sent } = mountComposer()
    await typeText(wrapper, 'ok')
    await wrapper.get('[data-test=emoji-toggle]').trigger('click')
    await wrapper.get('[data-test=emoji]').trigger('click')
    expect((wrapper.get('[data-test=message-input]').element as HTMLTextAreaElement).value).toBe('ok😀')
    expect(JSON.parse(localStorage.getItem('recent-items')!)).toEqual([{ type: 'emoji', data: '😀' }])
    await wrapper.get('[data-test=tab-sticker]').trigger('click')
    await flushPromises()
    await wrapper.get('[data-test=sticker]').trigger('click')
    await flushPromises()
    expect(sent).toEqual([{ conversationId: 'c1', content: 'sun', messageType: 'image', imageUrl: 'http://img/sun.png' }])
    expect(wrapper.find('[data-test=emoji-picker]').exists()).toBe(false)
  })

  it('keeps the input shut after a removal from the group', async () => {
    const { wrapper, sent } = mountComposer({
      send: async () => {
        throw Object.assign(new Error('您已被移出该群'), { statusCode: 403 })
      },
    })
    await typeText(wrapper, 'hello')
    await wrapper.get('[data-test=send]').trigger('click')
    await flushPromises()
    expect(errors).toEqual(['您已被移出群聊，无法发送消息'])
    expect(wrapper.get('[data-test=send-blocked]').text()).toBe('您已被移出群聊，无法发送消息')
    expect(wrapper.get('[data-test=message-input]').attributes('disabled')).toBeDefined()
    expect(sent).toEqual([])
  })
})

describe('quote strip', () => {
  it.each([
    ['an anonymous quote by its alias', { id: 'm1', content: 'hi there', senderId: 'anon:m1', sender: { id: 'anon:m1', nickname: '神秘人', username: '神秘人' } }, '神秘人: hi there'],
    ['my own message without names', { id: 'm2', content: 'mine', senderId: 'me', sender: null }, '我: mine'],
    ['another person without names', { id: 'm3', content: 'x'.repeat(60), senderId: 'u9', sender: null }, `对方: ${'x'.repeat(50)}...`],
    ['a message without text', { id: 'm4', content: { url: 'https://cdn.test/a.png' }, senderId: 'u2', sender: { id: 'u2', nickname: 'Bob' } }, 'Bob: [消息]'],
  ])('shows %s', async (_name, quote, line) => {
    const { wrapper } = mountComposer({ quoted: quote })
    await flushPromises()
    expect(wrapper.get('[data-test=quote-strip]').text()).toBe(line)
    await wrapper.get('[data-test=quote-close]').trigger('click')
    expect(wrapper.find('[data-test=quote-strip]').exists()).toBe(false)
    expect(wrapper.emitted('update:quoted')?.at(-1)).toEqual([null])
  })
})

describe('EmojiPicker', () => {
  it('offers eight categories of 88/40/48/48/48/40/48/48 emoji', async () => {
    const wrapper = mount(EmojiPicker, { props: { emojiOnly: true }, global: { plugins: [i18n()] } })
    const counts: number[] = []
    for (const key of ['smile', 'gesture', 'heart', 'animal', 'food', 'activity', 'travel', 'object']) {
      await wrapper.get(`[data-test=emoji-category-${key}]`).trigger('click')
      const shown = wrapper.findAll('[data-test=emoji]').map((b) => b.text())
      expect(new Set(shown).size).toBe(shown.length)
      counts.push(shown.length)
    }
    expect(counts).toEqual([88, 40, 48, 48, 48, 40, 48, 48])
    expect(wrapper.find('[data-test=tab-sticker]').exists()).toBe(false)
  })
})

describe('EmojiPicker stickers', () => {
  const pack = (id: number) => ({ id, url: `https://code.example/o/r/tree/main/p${id}` })
  function mountPicker(fetchStickers: (p: { id: number }) => Promise<{ id: string; name: string; url: string }[]>) {
    return mount(EmojiPicker, {
      props: {
        stickerDeps: {
          readConfig: async () => ({ defaultEnabledIds: '5', packs: [pack(5), pack(6), pack(8)] }),
          fetchStickers: fetchStickers as never,
          storage: localStorage,
        },
      },
      global: { plugins: [i18n()] },
      attachTo: document.body,
    })
  }
  const stickersOf = async (p: { id: number }) => [{ id: `${p.id}-0`, name: `s${p.id}`, url: `http://img/${p.id}.png` }]

  it('previews a sticker after a 500 ms press, swallows that click and closes 200 ms after release', async () => {
    vi.useFakeTimers()
    try {
      const wrapper = mountPicker(stickersOf)
      await vi.runAllTimersAsync()
      await wrapper.get('[data-test=tab-sticker]').trigger('click')
      const sticker = wrapper.get('[data-test=sticker]')
      await sticker.trigger('pointerdown')
      await vi.advanceTimersByTimeAsync(499)
      expect(wrapper.find('[data-test=sticker-big-preview]').exists()).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
      expect(wrapper.get('[data-test=sticker-big-preview]').text()).toBe('s5')
      await sticker.trigger('pointerup')
      await sticker.trigger('click')
      expect(wrapper.emitted('selectSticker')).toBeUndefined()
      await vi.advanceTimersByTimeAsync(199)
      expect(wrapper.find('[data-test=sticker-big-preview]').exists()).toBe(true)
      await vi.advanceTimersByTimeAsync(1)
      expect(wrapper.find('[data-test=sticker-big-preview]').exists()).toBe(false)
      // A short press is a choice, remembered as recent.
      await sticker.trigger('pointerdown')
      await vi.advanceTimersByTimeAsync(100)
      await sticker.trigger('pointerup')
      await sticker.trigger('click')
      expect(wrapper.emitted('selectSticker')).toEqual([[{ id: '5-0', name: 's5', url: 'http://img/5.png' }]])
      expect(JSON.parse(localStorage.getItem('recent-items')!)[0]).toEqual({ type: 'sticker', data: { id: '5-0', name: 's5', url: 'http://img/5.png' } })
    } finally {
      vi.useRealTimers()
    }
  })

  it('previews and adds a pack, keeps it in sticker-added-ids, and leaves an unreadable pack silently empty', async () => {
    const wrapper = mountPicker(async (p) => {
      if (p.id === 8) throw new Error('HTTP 404')
      return stickersOf(p)
    })
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    await flushPromises()
    await wrapper.get('[data-test=tab-sticker]').trigger('click')
    await wrapper.get('[data-test=sticker-add-entry]').trigger('click')
    await wrapper.get('[data-test=sticker-preview-pack-6]').trigger('click')
    await flushPromises()
    expect(wrapper.get('[data-test=sticker-pack-preview] img').attributes('src')).toBe('http://img/6.png')
    await wrapper.get('[data-test=sticker-add-pack-6]').trigger('click')
    await flushPromises()
    expect(JSON.parse(localStorage.getItem('sticker-added-ids')!)).toEqual([6])
    expect(toast.success).toHaveBeenCalledWith('添加成功')
    expect(wrapper.findAll('[data-test^=sticker-pack-]').map((b) => b.attributes('data-test'))).toEqual(['sticker-pack-5', 'sticker-pack-6'])

    await wrapper.get('[data-test=sticker-add-pack-8]').trigger('click')
    await flushPromises()
    await wrapper.get('[data-test=sticker-pack-8]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-test=sticker-grid]').exists()).toBe(false)
    expect(wrapper.get('[data-test=sticker-panel]').text()).toContain('这个表情包还没有表情')
    expect(errors).toEqual([])

    // Added packs stay enabled in a later picker.
    const again = mountPicker(stickersOf)
    await flushPromises()
    await again.get('[data-test=tab-sticker]').trigger('click')
    expect(again.findAll('[data-test^=sticker-pack-]').map((b) => b.attributes('data-test'))).toEqual(['sticker-pack-5', 'sticker-pack-6', 'sticker-pack-8'])
  })
})
