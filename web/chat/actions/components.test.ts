import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { i18n, setLocale } from '@/core/i18n'
import { messageAPI } from '@/messaging'
import ChatBackgroundPicker from './components/ChatBackgroundPicker.vue'
import MessageReadersModal from './components/MessageReadersModal.vue'
import { readTimeText } from './readTime'

beforeAll(() => {
  setLocale('zh-CN')
})
afterEach(() => {
  document.body.innerHTML = ''
})

const global = { plugins: [i18n] }

describe('ChatBackgroundPicker', () => {
  it('starts from the current colour and hands back the one chosen; restoring asks to clear', async () => {
    const w = mount(ChatBackgroundPicker, { global, props: { visible: true, currentBackground: '#E6E6FA' }, attachTo: document.body })
    await flushPromises()
    const swatch = (c: string) => document.querySelector<HTMLButtonElement>(`[data-color="${c}"]`) as HTMLButtonElement
    expect(document.querySelectorAll('[data-color]')).toHaveLength(12)
    expect(swatch('#E6E6FA').getAttribute('aria-pressed')).toBe('true')
    swatch('#98FB98').click()
    await flushPromises()
    document.querySelector<HTMLButtonElement>('.chat-background-picker__confirm')?.click()
    expect(w.emitted('confirm')).toEqual([['#98FB98']])
    const restore = [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('恢复默认背景'))
    restore?.click()
    expect(w.emitted('clear')).toHaveLength(1)
    w.unmount()
  })

  it('does not preselect a value it would not show', async () => {
    const w = mount(ChatBackgroundPicker, { global, props: { visible: true, currentBackground: 'javascript:alert(1)' }, attachTo: document.body })
    await flushPromises()
    document.querySelector<HTMLButtonElement>('.chat-background-picker__confirm')?.click()
    expect(w.emitted('confirm')).toEqual([['']])
    w.unmount()
  })
})

describe('MessageReadersModal', () => {
  it('shows the given readers, then the service list with the counts', async () => {
    let answer: (v: Awaited<ReturnType<typeof messageAPI.getMessageReaders>>) => void = () => {}
    vi.spyOn(messageAPI, 'getMessageReaders').mockReturnValue(new Promise((r) => (answer = r)))
    const w = mount(MessageReadersModal, {
      global,
      props: { visible: true, messageId: 'm1', conversationType: 'group', initialReaders: [{ userId: 'u1', nickname: '阿一', readAt: Date.now() }] },
      attachTo: document.body,
    })
    await flushPromises()
    expect(document.body.textContent).toContain('阿一')
    answer({
      success: true,
      message: '',
      data: { readers: [{ userId: 'u1', nickname: '阿一' }, { userId: 'u2', username: 'bob' }], readCount: 2, totalMembers: 5, unreadCount: 3 },
    })
    await flushPromises()
    const text = document.body.textContent ?? ''
    expect(text).toContain('2 / 5 人已读')
    expect(text).toContain('3 人未读')
    expect(text).toContain('bob')
    w.unmount()
  })

  it('says when nobody has read the message', async () => {
    vi.spyOn(messageAPI, 'getMessageReaders').mockResolvedValue({ success: true, message: '', data: { readers: [], readCount: 0, totalMembers: 2, unreadCount: 2 } })
    const w = mount(MessageReadersModal, { global, props: { visible: true, messageId: 'm1' }, attachTo: document.body })
    await flushPromises()
    expect(document.body.textContent).toContain('暂无人已读')
    w.unmount()
  })
})

describe('read times', () => {
  const t = (key: string, p?: Record<string, unknown>) => (p ? `${key}:${p.n}` : key)
  const now = 1_800_000_000_000
  it.each([
    [59_999, 'chat.time.justNow'],
    [60_000, 'chat.time.minutesAgo:1'],
    [3_599_999, 'chat.time.minutesAgo:59'],
    [3_600_000, 'chat.time.hoursAgo:1'],
    [86_399_999, 'chat.time.hoursAgo:23'],
    [86_400_000, 'chat.time.daysAgo:1'],
    [604_799_999, 'chat.time.daysAgo:6'],
  ])('%d ms ago reads %s', (ago, text) => {
    expect(readTimeText(now - ago, now, t)).toBe(text)
  })

  it('shows a date after a week', () => {
    expect(readTimeText(now - 604_800_000, now, t)).not.toMatch(/^chat\.time/)
  })
})
