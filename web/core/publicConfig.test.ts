import { describe, it, expect, vi, beforeEach } from 'vitest'

const calls: Array<{ silent: boolean; options: Record<string, unknown> }> = []
let reply: unknown = null
vi.mock('./request', () => ({
  request: async (options: Record<string, unknown>) => {
    calls.push({ silent: false, options })
    return reply
  },
  silentRequest: async (options: Record<string, unknown>) => {
    calls.push({ silent: true, options })
    return reply
  },
}))

const { getPublicConfigs } = await import('./publicConfig')

describe('getPublicConfigs', () => {
  beforeEach(() => {
    calls.length = 0
  })

  it('asks /config for the joined keys, with lang when given, silently when asked', async () => {
    reply = { code: 200, data: { termsVersion: '3' } }
    await expect(getPublicConfigs(['termsHtml', 'termsVersion'], { silent: true, lang: 'en-US' })).resolves.toEqual({ termsVersion: '3' })
    expect(calls).toEqual([{ silent: true, options: { url: '/config', method: 'GET', params: { keys: 'termsHtml,termsVersion', lang: 'en-US' } } }])
    await getPublicConfigs(['wallet'])
    expect(calls[1]).toEqual({ silent: false, options: { url: '/config', method: 'GET', params: { keys: 'wallet' } } })
  })

  it.each([
    [{ data: { data: { a: 1 } } }, { a: 1 }],
    [{ data: null }, {}],
    [{ data: [1, 2] }, {}],
    ['text', {}],
  ])('reply %j gives %j', async (r, expected) => {
    reply = r
    await expect(getPublicConfigs(['a'])).resolves.toEqual(expected)
  })
})
