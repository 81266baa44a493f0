import { describe, expect, it } from 'vitest'
import { findBot, searchResultList, telegramUrl, websiteUrl } from './helpLinks'

describe('help contact links', () => {
  it.each([
    ['example.com', 'https://example.com/'],
    [' http://example.com/a ', 'http://example.com/a'],
    ['javascript:alert(1)', null],
    ['https://', null],
  ])('website %j opens %j', (v, want) => expect(websiteUrl(v)).toBe(want))

  it.each([
    ['@velnor_help', 'https://t.me/velnor_help'],
    ['velnor_help', 'https://t.me/velnor_help'],
    ['tg://resolve?domain=x', 'tg://resolve?domain=x'],
    ['HTTPS://t.me/x', 'https://t.me/x'],
    ['javascript:alert(1)', null],
  ])('telegram %j opens %j', (v, want) => expect(telegramUrl(v, 't.me')).toBe(want))
})

describe('bot deep link', () => {
  const users = [
    { id: 'h1', username: 'helperbot', isBot: false },
    { id: 'b1', username: '@HelperBot', isBot: true },
    { _id: 'b2', username: 'other', isBot: true },
  ]
  it.each([
    ['@HELPERBOT', 'b1'],
    ['other', 'b2'],
    ['nobody', null],
    ['  ', null],
  ])('%j finds %j, never a person of that name', (name, want) => expect(findBot(users, name)).toBe(want))

  it('reads the list from data, data.users or data.items', () => {
    expect([searchResultList([1]), searchResultList({ users: [2] }), searchResultList({ items: [3] }), searchResultList(null)]).toEqual([[1], [2], [3], []])
  })
})
