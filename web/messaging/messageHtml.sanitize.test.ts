import { describe, expect, it, vi } from 'vitest'

type Hook = (node: unknown, data: { attrName: string; attrValue: string; keepAttr: boolean }) => void
const seen = vi.hoisted(() => ({ hooks: [] as Array<[string, unknown]>, calls: [] as Array<[string, Record<string, unknown>]> }))

vi.mock('dompurify', () => {
  const instance = {
    addHook: (name: string, fn: unknown) => seen.hooks.push([name, fn]),
    sanitize: (html: string, config: Record<string, unknown>) => {
      seen.calls.push([html, config])
      return `clean:${html}`
    },
  }
  return { default: Object.assign(() => instance, instance) }
})

const { buildMessageHtml, renderMessageHtml } = await import('./messageHtml')

describe('message HTML sanitising', () => {
  it('passes the built markup through the sanitiser with only links, spans and breaks', () => {
    const options = { mentions: [{ userId: 'u', name: 'Ann' }] }
    expect(renderMessageHtml('hi @Ann https://a.test', options)).toBe(`clean:${buildMessageHtml('hi @Ann https://a.test', options)}`)
    const [, config] = seen.calls.at(-1)!
    expect((config.ALLOWED_TAGS as string[]).sort()).toEqual(['a', 'br', 'span'])
    expect((config.ALLOWED_ATTR as string[]).sort()).toEqual(['class', 'data-mention-user-id', 'href', 'rel', 'target'])
  })

  it.each([
    ['https://a.test/x', true],
    [' HTTP://a.test', true],
    ['javascript:alert(1)', false],
    ['//evil.test/x', false],
    ['data:text/html,x', false],
    ['/relative', false],
  ])('keeps an href of %j: %s', (value, kept) => {
    renderMessageHtml('x')
    const hook = seen.hooks.find(([name]) => name === 'uponSanitizeAttribute')![1] as Hook
    const data = { attrName: 'href', attrValue: value, keepAttr: true }
    hook(null, data)
    expect(data.keepAttr).toBe(kept)
  })

  it('leaves other attributes to the allow-list', () => {
    const hook = seen.hooks.find(([name]) => name === 'uponSanitizeAttribute')![1] as Hook
    const data = { attrName: 'target', attrValue: '_blank', keepAttr: true }
    hook(null, data)
    expect(data.keepAttr).toBe(true)
  })

  it('gives empty text for an empty message without calling the sanitiser', () => {
    const before = seen.calls.length
    expect(renderMessageHtml('')).toBe('')
    expect(seen.calls.length).toBe(before)
  })
})
