import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { bytesToBase64, shellHttpFetch, type ShellHttpRequest } from './shellHttp'
import { installFakeShell, type FakeShell } from './testSupport'

const enc = (t: string) => bytesToBase64(new TextEncoder().encode(t))
const text = (b: Uint8Array) => new TextDecoder().decode(b)
const req: ShellHttpRequest = { url: 'https://api.test/a', method: 'GET', headers: [], connectTimeout: 1000 }
const head = { status: 200, statusText: 'OK', url: 'https://api.test/a', headers: [['x-a', '1']] as [string, string][], rid: 3 }

let shell: FakeShell
beforeEach(() => {
  shell = installFakeShell({ 'plugin:http|cancel': () => null })
})
afterEach(() => shell.uninstall())

/** A `read_body` answering the given pieces in turn, then the end. */
function pieces(...list: string[]) {
  let i = 0
  return () => (i < list.length ? { data: enc(list[i++]), done: false } : { data: '', done: true })
}

describe('shellHttpFetch', () => {
  it('reads a body that does not fit the first answer on by its rid', async () => {
    shell.handle('plugin:http|fetch', () => ({ ...head, data: enc('ab'), done: false }))
    shell.handle('plugin:http|read_body', pieces('cd', 'e'))
    const res = await shellHttpFetch(req)
    expect(text(res.body)).toBe('abcde')
    expect(res.headers).toEqual([['x-a', '1']])
    expect(shell.callsOf('plugin:http|read_body')).toEqual([{ rid: 3 }, { rid: 3 }, { rid: 3 }])
  })

  it('goes on through send when an older shell answers the bare rid', async () => {
    shell.handle('plugin:http|fetch', () => 7)
    shell.handle('plugin:http|send', () => ({ ...head, rid: 8 }))
    shell.handle('plugin:http|read_body', pieces('old'))
    const res = await shellHttpFetch(req)
    expect(text(res.body)).toBe('old')
    expect(res.status).toBe(200)
    expect(shell.callsOf('plugin:http|send')).toEqual([{ rid: 7 }])
    expect(shell.callsOf('plugin:http|read_body')[0]).toEqual({ rid: 8 })
  })

  it('cancels by key before the answer and by rid once the body is held', async () => {
    // Before the answer: the plug-in fails the call once it is cancelled by its key.
    let fail: (e: unknown) => void = () => {}
    shell.handle('plugin:http|fetch', () => new Promise((_, reject) => (fail = reject)))
    shell.handle('plugin:http|cancel', (args) => {
      fail('request cancelled')
      return args
    })
    const early = new AbortController()
    const pending = shellHttpFetch(req, early.signal)
    await Promise.resolve()
    early.abort()
    await expect(pending).rejects.toBe('request cancelled')
    const key = shell.callsOf('plugin:http|fetch')[0].key
    expect(typeof key).toBe('number')
    expect(shell.callsOf('plugin:http|cancel')).toEqual([{ key }])

    // After the head, with the body's rest still in the shell: that body is dropped by rid.
    const late = new AbortController()
    shell.handle('plugin:http|fetch', () => ({ ...head, rid: 9, data: enc('a'), done: false }))
    shell.handle('plugin:http|read_body', () => {
      late.abort()
      return { data: enc('b'), done: false }
    })
    await expect(shellHttpFetch(req, late.signal)).rejects.toThrow('request cancelled')
    expect(shell.callsOf('plugin:http|cancel').slice(1)).toContainEqual({ rid: 9 })
    expect(shell.callsOf('plugin:http|read_body')).toHaveLength(1)

    // Each request has a key of its own; one aborted before it starts never reaches the shell.
    expect(shell.callsOf('plugin:http|fetch')[1].key).not.toBe(key)
    const gone = new AbortController()
    gone.abort()
    await expect(shellHttpFetch(req, gone.signal)).rejects.toThrow('request cancelled')
    expect(shell.callsOf('plugin:http|fetch')).toHaveLength(2)
  })
})
