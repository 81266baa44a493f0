import { describe, expect, it } from 'vitest'
import { findFirstUrl, locateFirstUrl } from './findFirstUrl'

describe('findFirstUrl', () => {
  it.each([
    ['see https://example.com/a?b=1 now', 'https://example.com/a?b=1'],
    ['HTTP://EXAMPLE.COM', 'HTTP://EXAMPLE.COM'],
    ['read www.example.com/x).', 'https://www.example.com/x'],
    ['example.com', 'https://example.com'],
    ['docs.example.com/a', 'https://docs.example.com/a'],
    ['go to docs.example.com/a, please', 'https://docs.example.com/a'],
    ['a https:// link then www.example.org', 'https://www.example.org'],
    ['bare example.org before https://late.example.net', 'https://late.example.net'],
    ['www.first.com then second.com', 'https://www.first.com'],
    ['"https://quoted.example.com"', 'https://quoted.example.com'],
    ['mail me at bob@example.com', null],
    ['version 1.2.3 and e.g. this', null],
    ['@alice.smith hello', null],
    ['no links here', null],
    ['', null],
  ])('%j → %j', (text, url) => {
    expect(findFirstUrl(text)).toBe(url)
  })

  it('locates the address in the text without its trailing punctuation', () => {
    const text = 'x www.example.com/x).'
    const found = locateFirstUrl(text)!
    expect(text.slice(found.start, found.end)).toBe('www.example.com/x')
  })
})
