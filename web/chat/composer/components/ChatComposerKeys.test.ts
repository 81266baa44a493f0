import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'
import { catalogues } from '@/core/i18n'
import { toast } from '@/core/toast'
import type { ComposerSendInput } from '../useComposer'
import ChatComposer from './ChatComposer.vue'

const i18n = () =>
  createI18n({ legacy: false, locale: 'zh-CN', fallbackLocale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })

const botCommands = [
  { insertText: '/start', description: '开始', label: '/start — 开始' },
  { insertText: '/help', description: '帮助', label: '/help — 帮助' },
  { insertText: '/weather', description: '天气', label: '/weather — 天气' },
]
const members = [
  { userId: 'me', role: 'member', nickname: 'Me' },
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
      selfId: 'me',
      slashItems: botCommands,
      ...props,
    },
    global: { plugins: [i18n()] },
    attachTo: document.body,
  })
  const area = wrapper.get('[data-test=message-input]')
  const el = area.element as HTMLTextAreaElement
  const type = async (text: string) => {
    await area.setValue(text)
    el.setSelectionRange(text.length, text.length)
    await area.trigger('input')
  }
  const press = (key: string, init: Record<string, unknown> = {}) => area.trigger('keydown', { key, ...init })
  const shown = () => wrapper.findAll('[data-test^="slash-/"]').map((b) => b.attributes('data-test')!.slice(6))
  const active = () => wrapper.find('[data-test^="slash-/"][aria-selected=true]').attributes('data-test')?.slice(6)
  return { wrapper, sent, el, type, press, shown, active }
}

beforeEach(() => {
  vi.spyOn(toast, 'error').mockImplementation(() => undefined)
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('composer keys with the command list', () => {
  it('a slash opens the list; arrows wrap; Enter inserts the active command instead of sending', async () => {
    const c = mountComposer()
    await c.type('/')
    expect(c.shown()).toEqual(['/start', '/help', '/weather'])
    expect(c.active()).toBe('/start')
    await c.press('ArrowUp')
    expect(c.active()).toBe('/weather')
    await c.press('ArrowDown')
    await c.press('ArrowDown')
    expect(c.active()).toBe('/help')
    await c.press('Enter')
    await flushPromises()
    expect(c.el.value).toBe('/help')
    expect(c.el.selectionStart).toBe(5)
    expect(c.wrapper.find('[data-test=slash-panel]').exists()).toBe(false)
    expect(c.sent).toEqual([])
  })

  it('filters as the command is typed and says so when nothing matches; Escape closes, then Enter sends', async () => {
    const c = mountComposer()
    await c.type('/WEA')
    expect(c.shown()).toEqual(['/weather'])
    await c.type('/zz')
    expect(c.shown()).toEqual([])
    expect(c.wrapper.get('[data-test=slash-panel]').text()).toBe('没有匹配的命令')
    await c.press('Escape')
    expect(c.wrapper.find('[data-test=slash-panel]').exists()).toBe(false)
    await c.press('Enter')
    await flushPromises()
    expect(c.sent.map((s) => s.content)).toEqual(['/zz'])
  })

  it('keys typed while an input method composes reach neither the list nor the send', async () => {
    const c = mountComposer()
    await c.type('/')
    await c.press('ArrowDown', { isComposing: true })
    await c.press('Enter', { isComposing: true })
    await c.press('Enter', { keyCode: 229 })
    await flushPromises()
    expect(c.active()).toBe('/start')
    expect(c.el.value).toBe('/')
    expect(c.sent).toEqual([])
  })

  it('without enter-to-send, Enter over the open list still inserts and Ctrl+Enter with the list closed sends', async () => {
    const c = mountComposer({ enterToSend: false })
    await c.type('/he')
    await c.press('Tab')
    expect(c.el.value).toBe('/help')
    await c.type('/help now')
    await c.press('Enter')
    await flushPromises()
    expect(c.sent).toEqual([])
    await c.press('Enter', { ctrlKey: true })
    await flushPromises()
    expect(c.sent.map((s) => s.content)).toEqual(['/help now'])
  })

  it('an at sign in a group opens the mention list and closes the command list', async () => {
    const c = mountComposer({ isGroup: true, groupId: 'g1', members })
    await c.type('/')
    expect(c.wrapper.find('[data-test=slash-panel]').exists()).toBe(true)
    await c.type('/ @b')
    await flushPromises()
    expect(c.wrapper.find('[data-test=slash-panel]').exists()).toBe(false)
    expect(c.wrapper.find('[data-test=mention-panel]').exists()).toBe(true)
    await c.press('Enter')
    expect(c.el.value).toBe('/ @Bob ')
  })

  it('the shortcut puts a slash into the empty input and opens the list', async () => {
    const c = mountComposer()
    await (c.wrapper.vm as unknown as { slash: { openFromShortcut(): Promise<void> } }).slash.openFromShortcut()
    await flushPromises()
    expect(c.el.value).toBe('/')
    expect(document.activeElement).toBe(c.el)
    expect(c.shown()).toHaveLength(3)
  })
})

describe('composer keys with the inline-bot list', () => {
  it('an inline query comes first: Enter sends the chosen result, not the typed text, and the trigger leaves the input', async () => {
    vi.useFakeTimers()
    const { botAPI } = await import('../../botAPI')
    const asked = vi.spyOn(botAPI, 'postInlineQueryDraft').mockResolvedValue({ success: true, data: { inline_query_id: 'q9' }, message: '' })
    try {
      const c = mountComposer({ inlineBots: ['gifbot'], slashItems: botCommands })
      await c.type('look @gifbot cats')
      await vi.advanceTimersByTimeAsync(300)
      expect(asked).toHaveBeenCalledWith({ conversation_id: 'c1', bot_username: 'gifbot', query: 'cats', offset: '' })
      expect(c.wrapper.get('[data-test=inline-panel]').text()).toContain('正在查询')
      c.wrapper.vm.inline.handleAnswer({ inline_query_id: 'q9', results: [{ id: '1', title: 'Cat', message_text: ' 🐱 ' }, { id: '2', title: 'Kitten', message_text: 'kitten' }] })
      await flushPromises()
      expect(c.wrapper.findAll('[data-test=inline-result]').map((b) => b.text())).toEqual(['Cat', 'Kitten'])
      await c.press('ArrowDown')
      await c.press('Enter')
      await flushPromises()
      expect(c.sent).toEqual([{ conversationId: 'c1', content: 'kitten', messageType: 'text' }])
      expect(c.el.value).toBe('look ')
      expect(c.wrapper.find('[data-test=inline-panel]').exists()).toBe(false)
    } finally {
      vi.useRealTimers()
    }
  })
})
