import { describe, expect, it } from 'vitest'
import { canRecall, clampMenuPosition, copyableText, messageMenuEntries, messageText, RECALL_WINDOW_MS } from './messageMenu'
import { message } from './testFakes'

const sentAt = 1_800_000_000_000
const keys = (m = message(), over: Partial<{ isGroup: boolean; now: number }> = {}) =>
  messageMenuEntries(m, { currentUserId: 'me', isGroup: false, now: sentAt + 1_000, ...over }).map((e) => e.key)

describe('message menu entries', () => {
  it('gives each kind of message its own entries, in menu order', () => {
    expect(keys(message())).toEqual(['copy', 'edit', 'quote', 'forward', 'favorite', 'multiSelect', 'recall', 'delete'])
    // Someone else's text in a group that two people read.
    expect(keys(message({ senderId: 'bob', readBy: ['a', 'b'] }), { isGroup: true })).toEqual(['copy', 'quote', 'forward', 'favorite', 'readers', 'multiSelect', 'report', 'delete'])
    // The peer's text in a private chat: its readers are not ours to list.
    expect(keys(message({ senderId: 'bob', readBy: ['me'] }))).not.toContain('readers')
    // Own rich text: editable, not copyable; own image: neither.
    expect(keys(message({ messageType: 'rich-text' }))).toEqual(['edit', 'quote', 'forward', 'favorite', 'multiSelect', 'recall', 'delete'])
    expect(keys(message({ messageType: 'image' }))).toEqual(['quote', 'forward', 'favorite', 'multiSelect', 'recall', 'delete'])
  })

  it('counts readers in the read-list label', () => {
    const entry = messageMenuEntries(message({ readBy: ['a', 'b', 'c'] }), { currentUserId: 'me', isGroup: false, now: sentAt }).find((e) => e.key === 'readers')
    expect(entry?.params).toEqual({ n: 3 })
  })

  it.each([
    ['119 s after sending', message(), sentAt + 119_000, true],
    ['121 s after sending', message(), sentAt + 121_000, false],
    ['exactly at the window', message(), sentAt + RECALL_WINDOW_MS, false],
    ['a local copy', message({ id: 'temp-1' }), sentAt + 1_000, false],
    ['an upload placeholder', message({ id: 'uploading_1' }), sentAt + 1_000, false],
    ['a failed send', message({ status: 'failed' }), sentAt + 1_000, false],
    ['a send in flight', message({ status: 'sending' }), sentAt + 1_000, false],
    ["someone else's message", message({ senderId: 'bob' }), sentAt + 1_000, false],
    ['a timestamp in seconds', message({ timestamp: sentAt / 1000 }), sentAt + 60_000, true],
  ])('recall for %s: %s', (_label, m, now, offered) => {
    expect(canRecall(m, { currentUserId: 'me', isGroup: false, now })).toBe(offered)
    expect(keys(m, { now }).includes('recall')).toBe(offered)
  })
})

describe('text of a message', () => {
  it('reads a string content, else the text of an edited record, else a file name for copy', () => {
    expect(messageText(message({ content: 'plain' }))).toBe('plain')
    expect(messageText(message({ content: { text: 'edited' } }))).toBe('edited')
    expect(messageText(message({ content: { richText: '<b>x</b>' } }))).toBe('')
    expect(copyableText(message({ messageType: 'file', content: {}, metadata: { fileName: 'a.pdf' } }))).toBe('a.pdf')
  })
})

describe('menu position', () => {
  it('stays 12 px inside a 400 px wide window', () => {
    expect(clampMenuPosition(390, 100, 160, 300, 400, 800)).toEqual({ x: 400 - 160 - 12, y: 100 })
    expect(clampMenuPosition(5, 790, 160, 300, 400, 800)).toEqual({ x: 12, y: 800 - 300 - 12 })
    expect(clampMenuPosition(100, 100, 160, 300, 400, 800)).toEqual({ x: 100, y: 100 })
  })
})
