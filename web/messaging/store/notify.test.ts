import { describe, expect, it } from 'vitest'
import { inDoNotDisturbWindow, isMentioned, type NotifySettings, notificationBody, shouldNotify } from './notify'

const at = (h: number, m = 0) => h * 60 + m

const base: NotifySettings = {
  messageNotification: true,
  groupNotification: true,
  onlyMentioned: false,
  doNotDisturb: false,
  dndStartMinutes: at(22),
  dndEndMinutes: at(7),
}

const direct = { conversationType: 'user', type: 'private' }
const group = { conversationType: 'group', type: 'group' }

describe('inDoNotDisturbWindow', () => {
  it.each([
    [at(23, 30), at(22), at(7), true],
    [at(6, 59), at(22), at(7), true],
    [at(7), at(22), at(7), false],
    [at(22), at(22), at(7), true],
    [at(21, 59), at(22), at(7), false],
    [at(12), at(9), at(17), true],
    [at(17), at(9), at(17), false],
    [at(8), at(8), at(8), false],
    [at(3), null, at(7), false],
  ])('minute %i in [%s, %s) → %s', (minute, start, end, expected) => {
    expect(inDoNotDisturbWindow(minute, start, end)).toBe(expected)
  })
})

describe('shouldNotify', () => {
  type Row = [string, Partial<NotifySettings>, object, boolean, number, boolean]
  // name, settings, conversation, mentioned, time, expected
  const rows: Row[] = [
    ['plain direct message', {}, direct, false, at(12), true],
    ['do-not-disturb across midnight, 23:30', { doNotDisturb: true }, direct, false, at(23, 30), false],
    ['do-not-disturb across midnight, 06:59', { doNotDisturb: true }, direct, false, at(6, 59), false],
    ['do-not-disturb ends at 07:00', { doNotDisturb: true }, direct, false, at(7), true],
    ['empty do-not-disturb window', { doNotDisturb: true, dndStartMinutes: at(8), dndEndMinutes: at(8) }, direct, false, at(8), true],
    ['unreadable do-not-disturb time', { doNotDisturb: true, dndStartMinutes: null }, direct, false, at(23), true],
    ['window set but switched off', { doNotDisturb: false }, direct, false, at(23, 30), true],
    ['mention overrides do-not-disturb', { doNotDisturb: true }, direct, true, at(23, 30), true],
    ['muted conversation', {}, { ...direct, isMuted: true }, false, at(12), false],
    ['muted as the text " TRUE "', {}, { ...direct, isMuted: ' TRUE ' }, false, at(12), false],
    ['muted group, mentioned', {}, { ...group, isMuted: 1 }, true, at(12), true],
    ['muted group, mentioned, group notifications off', { groupNotification: false }, { ...group, isMuted: 1 }, true, at(12), false],
    ['only-mentioned group, not mentioned', { onlyMentioned: true }, group, false, at(12), false],
    ['only-mentioned group, mentioned', { onlyMentioned: true }, group, true, at(12), true],
    ['only-mentioned does not apply to direct chats', { onlyMentioned: true }, direct, false, at(12), true],
    ['group notifications off, direct chat', { groupNotification: false }, direct, false, at(12), true],
    ['message notifications off beat a mention', { messageNotification: false }, direct, true, at(12), false],
    ['group by isGroup flag', { groupNotification: false }, { isGroup: true }, false, at(12), false],
  ]
  it.each(rows)('%s', (_name, settings, conversation, mentioned, minute, expected) => {
    expect(
      shouldNotify({
        userId: 'me',
        senderId: 'peer',
        conversation,
        mentioned,
        settings: { ...base, ...settings },
        minuteOfDay: minute,
      }),
    ).toBe(expected)
  })

  it('never notifies without a user or for the user’s own message', () => {
    const input = { conversation: direct, mentioned: true, settings: base, minuteOfDay: at(12) }
    expect(shouldNotify({ ...input, userId: null, senderId: 'peer' })).toBe(false)
    expect(shouldNotify({ ...input, userId: 'me', senderId: 'me' })).toBe(false)
  })
})

describe('isMentioned', () => {
  it.each([
    [{ mentionAll: true }, true],
    [{ mentions: [{ userId: 'me' }] }, true],
    [{ mentions: [{ userId: 'other' }, null] }, false],
    [{ mentions: 'me' }, false],
    [null, false],
  ])('%j → %s', (metadata, expected) => {
    expect(isMentioned(metadata, 'me')).toBe(expected)
  })
})

describe('notificationBody', () => {
  it.each([
    [{ messageType: 'text', content: 'hello' }, 'hello'],
    [{ messageType: 'text', content: { a: 1 } }, '[非文本消息]'],
    [{ messageType: 'link-preview', content: 'see', metadata: { linkPreview: { title: 'Title' } } }, 'Title'],
    [{ messageType: 'link-preview', content: 'see' }, 'see'],
    [{ messageType: 'link-preview', content: {} }, '[链接]'],
    [{ messageType: 'system', content: { system: { action: 'x', data: { messageText: '有人加入' } } } }, '有人加入'],
    [{ messageType: 'system', content: 'x' }, '系统消息'],
    [{ messageType: 'image' }, '[图片]'],
    [{ messageType: 'voice' }, '[语音]'],
    [{ messageType: 'music' }, '[音频]'],
    [{ messageType: 'location' }, '[消息]'],
  ])('%j → %s', (message, expected) => {
    expect(notificationBody(message, false)).toBe(expected)
  })

  it('prefixes mentions and cuts the text to 40 characters', () => {
    expect(notificationBody({ messageType: 'text', content: 'hi' }, true)).toBe('[有人@了你] hi')
    const long = '测'.repeat(41)
    expect(notificationBody({ messageType: 'text', content: long }, true)).toBe(`[有人@了你] ${'测'.repeat(40)}…`)
    expect(notificationBody({ messageType: 'text', content: '测'.repeat(40) }, true)).toBe(`[有人@了你] ${'测'.repeat(40)}`)
  })
})
