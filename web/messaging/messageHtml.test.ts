import { describe, expect, it } from 'vitest'
import { buildMessageHtml, escapeHtml, shortenUrl } from './messageHtml'

// DOMPurify cannot run under happy-dom (its node-name lookup comes back empty there and it drops
// text), so the markup is checked here as built; messageHtml.sanitize.test.ts checks that the
// sanitiser is applied with its link rule.

/** Parses the output the way the page will and lists what it would build. */
function dom(html: string): HTMLElement {
  const host = document.createElement('div')
  host.innerHTML = html
  return host
}

function allElements(root: HTMLElement): Element[] {
  return Array.from(root.querySelectorAll('*'))
}

describe('message HTML', () => {
  it('escapes every markup character of plain text', () => {
    expect(buildMessageHtml(`<b>&"'</b>`)).toBe('&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;')
    expect(escapeHtml(`<>&"'`)).toBe('&lt;&gt;&amp;&quot;&#39;')
  })

  it('turns line breaks into line-break elements', () => {
    const root = dom(buildMessageHtml('a\nb\r\nc'))
    expect(root.querySelectorAll('br')).toHaveLength(2)
    expect(root.textContent).toBe('abc')
  })

  it('marks mentions followed by the end, whitespace or punctuation', () => {
    const root = dom(buildMessageHtml('@Ann hi, @Ann! and @Anna', { mentions: [{ userId: 'u1', name: 'Ann' }] }))
    const spans = root.querySelectorAll('span.message-mention')
    expect(spans).toHaveLength(2)
    expect(spans[0].getAttribute('data-mention-user-id')).toBe('u1')
    expect(root.textContent).toBe('@Ann hi, @Ann! and @Anna')
  })

  it('prefers the longer of two names that share a start', () => {
    const root = dom(buildMessageHtml('@Ann Lee here', { mentions: [{ userId: 'a', name: 'Ann' }, { userId: 'b', name: 'Ann Lee' }] }))
    const spans = root.querySelectorAll('span.message-mention')
    expect(spans).toHaveLength(1)
    expect(spans[0].getAttribute('data-mention-user-id')).toBe('b')
  })

  // Hostile names and user ids: nothing they carry may become markup or an attribute.
  it.each([
    ['markup in a name', { userId: 'u1', name: '<img src=x onerror=alert(1)>' }],
    ['a regular-expression name', { userId: 'u2', name: '.*(' }],
    ['a user id that breaks out of its attribute', { userId: '"><script>alert(1)</script>', name: 'Eve' }],
    ['quotes in a name', { userId: 'u3', name: `a"b'c` }],
  ])('keeps %s inert', (_label, mention) => {
    const text = `hi @${mention.name} there`
    const root = dom(buildMessageHtml(text, { mentions: [mention] }))
    const tags = allElements(root).map((e) => e.tagName.toLowerCase())
    expect(tags).toEqual(['span'])
    const span = root.querySelector('span')!
    expect(span.getAttribute('data-mention-user-id')).toBe(mention.userId)
    expect(span.textContent).toBe(`@${mention.name}`)
    expect(root.textContent).toBe(text)
    for (const el of allElements(root)) for (const attr of Array.from(el.attributes)) expect(attr.name).not.toMatch(/^on/i)
  })

  it('links http(s) addresses only, opened safely', () => {
    const root = dom(buildMessageHtml('see https://example.com/a?b=1&c=2. or http://x.test'))
    const links = Array.from(root.querySelectorAll('a'))
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['https://example.com/a?b=1&c=2', 'http://x.test/'])
    for (const a of links) {
      expect(a.className).toBe('message-link')
      expect(a.getAttribute('rel')).toBe('noopener noreferrer')
      expect(a.getAttribute('target')).toBe('_blank')
    }
    expect(root.textContent).toBe('see https://example.com/a?b=1&c=2. or http://x.test')
  })

  it.each([
    ['javascript:', 'javascript:alert(1)'],
    ['data:', 'data:text/html,<script>alert(1)</script>'],
    ['protocol-relative', '//evil.test/x'],
    ['vbscript:', 'vbscript:msgbox(1)'],
  ])('never links a %s address', (_label, text) => {
    const root = dom(buildMessageHtml(text))
    expect(root.querySelector('a')).toBeNull()
    expect(root.querySelector('script')).toBeNull()
    expect(root.textContent).toBe(text)
  })

  it('keeps a quote or bracket from leaving the link', () => {
    const text = 'https://a.test/"onmouseover="alert(1) <b>x</b>'
    const root = dom(buildMessageHtml(text))
    const a = root.querySelector('a')!
    expect(a.getAttribute('href')).toBe('https://a.test/')
    expect(a.getAttributeNames().sort()).toEqual(['class', 'href', 'rel', 'target'])
    expect(root.querySelector('b')).toBeNull()
    expect(root.textContent).toBe(text)
  })

  it('shortens long links unless asked not to', () => {
    const url = `https://example.com/${'p'.repeat(80)}`
    expect(dom(buildMessageHtml(url)).querySelector('a')!.textContent).toBe(shortenUrl(url))
    expect(dom(buildMessageHtml(url, { shortenUrls: false })).querySelector('a')!.textContent).toBe(url)
  })
})

describe('URL shortening', () => {
  it('leaves short addresses alone', () => {
    expect(shortenUrl('https://a.test/x')).toBe('https://a.test/x')
  })

  it('shows host and path cut to the limit', () => {
    const out = shortenUrl(`https://example.com/${'a'.repeat(80)}`)
    expect(out.startsWith('example.com/aaa')).toBe(true)
    expect(out.endsWith('...')).toBe(true)
    expect(out.length).toBeLessThanOrEqual(50)
  })

  it('cuts an overlong host alone', () => {
    const host = `${'h'.repeat(60)}.test`
    expect(shortenUrl(`https://${host}/path`)).toBe(`${host.slice(0, 40)}...`)
  })
})
