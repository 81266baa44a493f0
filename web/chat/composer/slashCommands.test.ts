import { describe, expect, it } from 'vitest'
import { buildSlashItems, commandMenuShortcutShown, filterSlashItems, insertSlashItem, slashTokenAt } from './slashCommands'

describe('slash token at the caret', () => {
  it.each([
    ['/', 1, { start: 0, query: '' }],
    ['/he', 3, { start: 0, query: 'he' }],
    ['/he', 2, { start: 0, query: 'h' }],
    ['hi /st', 6, { start: 3, query: 'st' }],
    ['a\n/go@bot_1', 11, { start: 2, query: 'go@bot_1' }],
    ['\t/命令', 4, { start: 1, query: '命令' }],
    ['/start now', 10, null], // a space after the slash ends the token
    ['a/b', 3, null], // the slash must start a word
    ['/a-b', 4, null], // only letters, digits, _ and @
    ['/a/b', 4, null],
    ['hello', 5, null],
    ['', 0, null],
  ])('%j at %i', (text, caret, expected) => {
    expect(slashTokenAt(text, caret)).toEqual(expected)
  })
})

describe('slash items', () => {
  it('in a bot chat: trimmed commands with one slash, empty ones skipped, labelled with the description', () => {
    const conversation = { bot: { username: 'helper', commands: [{ command: ' /start ', description: '开始' }, { command: 'help', description: '' }, { command: ' / ', description: 'x' }] } }
    expect(buildSlashItems({ isBotChat: true, isGroup: false, conversation })).toEqual([
      { insertText: '/start', description: '开始', label: '/start — 开始' },
      { insertText: '/help', description: '', label: '/help' },
    ])
  })

  it('in a group: each bot adds its username, or only the command without one, labelled with its name', () => {
    const conversation = {
      groupBotCommands: [
        { username: 'wx', name: '天气', commands: [{ command: 'now', description: 'weather now' }] },
        { username: '', name: 'Anon', commands: [{ command: 'roll', description: 'dice' }] },
      ],
    }
    expect(buildSlashItems({ isBotChat: false, isGroup: true, conversation })).toEqual([
      { insertText: '/now@wx', description: 'weather now', botUsername: 'wx', label: '/now@wx — 天气' },
      { insertText: '/roll', description: 'dice', botUsername: '', label: '/roll — Anon' },
    ])
  })

  it('a private chat with a person offers nothing even when a bot record lingers', () => {
    expect(buildSlashItems({ isBotChat: false, isGroup: false, conversation: { bot: { commands: [{ command: 'x' }] } } })).toEqual([])
  })

  it('filters by command, description and bot username, ignoring case', () => {
    const items = [
      { insertText: '/now@wx', description: 'Weather', botUsername: 'wx', label: '' },
      { insertText: '/roll', description: 'dice', botUsername: 'Dicer', label: '' },
    ]
    expect(filterSlashItems(items, 'WEA').map((i) => i.insertText)).toEqual(['/now@wx'])
    expect(filterSlashItems(items, 'dicer').map((i) => i.insertText)).toEqual(['/roll'])
    expect(filterSlashItems(items, 'zzz')).toEqual([])
    expect(filterSlashItems(items, '')).toHaveLength(2)
  })
})

describe('inserting a command', () => {
  const item = { insertText: '/help', description: '', label: '' }
  it.each([
    ['/he', 0, 3, '/help', 5],
    ['say /he', 4, 7, 'say /help', 9],
    ['/he world', 0, 3, '/help world', 5], // the rest already starts with a space
    ['/he,x', 0, 3, '/help ,x', 6],
  ])('%j', (text, start, end, expected, caret) => {
    expect(insertSlashItem(text, start, end, item)).toEqual({ text: expected, caret })
  })
})

describe('the command-menu shortcut', () => {
  const base = { isGroup: false, isBotChat: true, hasCommands: true, voiceMode: false, text: '', caret: 0, listOpen: false }
  it.each([
    ['a bot chat with an empty input', {}, true],
    ['a bot chat once something is typed', { text: 'hi', caret: 2 }, false],
    ['a bot without commands', { hasCommands: false }, false],
    ['voice mode', { voiceMode: true }, false],
    ['a private chat with a person', { isBotChat: false }, false],
    ['a group while a command is typed at the caret', { isGroup: true, isBotChat: false, text: 'hi /we', caret: 6 }, true],
    ['a group with the list already open', { isGroup: true, isBotChat: false, text: '/we', caret: 3, listOpen: true }, false],
    ['a group with an empty input', { isGroup: true, isBotChat: false }, false],
    ['a group whose caret stands after the command', { isGroup: true, isBotChat: false, text: '/we now', caret: 7 }, false],
    ['a group without bot commands', { isGroup: true, isBotChat: false, hasCommands: false, text: '/', caret: 1 }, false],
  ])('%s: %s', (_what, over, shown) => {
    expect(commandMenuShortcutShown({ ...base, ...over })).toBe(shown)
  })
})
