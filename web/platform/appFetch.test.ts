import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { APP_FETCH_CONNECT_TIMEOUT, appFetch } from './appFetch'
import { base64ToBytes, bytesToBase64 } from './shellHttp'
import { installFakeShell, type FakeShell } from './testSupport'

let shell: FakeShell
const browserFetch = vi.fn(async () => new Response('from browser'))

beforeEach(() => {
  vi.stubGlobal('fetch', browserFetch)
  browserFetch.mockClear()
  shell = installFakeShell({
    'plugin:http|fetch': () => ({
      status: 201,
      statusText: 'Created',
      url: 'https://api.test/final',
      headers: [['content-type', 'application/json']],
      rid: 8,
      data: bytesToBase64(new TextEncoder().encode('{"ok":true}')),
      done: true,
    }),
  })
})
afterEach(() => {
  shell.uninstall()
  vi.unstubAllGlobals()
})

describe('appFetch', () => {
  it('sends absolute URLs inside the shell through the HTTP plug-in and answers a Response', async () => {
    const res = await appFetch('  https://api.test/x  ', { method: 'post', headers: { A: '1', Empty: '' }, body: 'héllo' })
    const [req] = shell.callsOf('plugin:http|fetch')
    expect(req).toMatchObject({ url: 'https://api.test/x', method: 'POST', headers: [['A', '1']], connectTimeout: APP_FETCH_CONNECT_TIMEOUT, send: true })
    expect(new TextDecoder().decode(base64ToBytes(String(req.body)))).toBe('héllo')
    // A small answer crosses in the one call.
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:http|fetch'])
    expect(res.status).toBe(201)
    expect(res.url).toBe('https://api.test/final')
    expect(res.headers.get('content-type')).toBe('application/json')
    expect(await res.json()).toEqual({ ok: true })
    expect(browserFetch).not.toHaveBeenCalled()
  })

  it('keeps empty values from a Headers object, sends no body for GET, and reads URL objects', async () => {
    await appFetch(new URL('http://api.test/y'), { headers: new Headers({ 'X-Empty': '' }), body: null })
    const [req] = shell.callsOf('plugin:http|fetch')
    expect(req).toMatchObject({ url: 'http://api.test/y', method: 'GET', headers: [[expect.stringMatching(/^x-empty$/i), '']] })
    expect(req).not.toHaveProperty('body')
  })

  it('serialises form bodies with their content type', async () => {
    await appFetch('https://api.test/form', { method: 'PUT', body: new URLSearchParams({ a: 'b c' }) })
    const [req] = shell.callsOf('plugin:http|fetch')
    expect(new TextDecoder().decode(base64ToBytes(String(req.body)))).toBe('a=b+c')
    expect(req.headers).toContainEqual(['Content-Type', expect.stringContaining('application/x-www-form-urlencoded')])
  })

  it('leaves relative URLs, and everything outside a shell, to the browser', async () => {
    expect(await (await appFetch('/sounds/a.mp3')).text()).toBe('from browser')
    shell.uninstall()
    await appFetch('https://api.test/z', { method: 'DELETE' })
    expect(browserFetch.mock.calls.map((c) => (c as unknown[])[0])).toEqual(['/sounds/a.mp3', 'https://api.test/z'])
    expect(shell.callsOf('plugin:http|fetch')).toEqual([])
  })

  it('passes a plug-in refusal on as a rejection', async () => {
    shell.handle('plugin:http|fetch', () => {
      throw 'url not allowed on the configured scope'
    })
    await expect(appFetch('https://elsewhere.test/')).rejects.toBe('url not allowed on the configured scope')
  })
})
