// Shell downloads against a fake bridge: the token goes with the API origin's file bytes and
// nowhere else, pieces stream into chat-files with rising progress, a refused status writes
// nothing; downloading by id falls back to the protected address.
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

let fileUrlReply: () => unknown = () => ({ data: {} })
vi.mock('@/core/request', () => ({
  silentRequest: vi.fn(async () => fileUrlReply()),
  callApi: vi.fn(),
}))

import { getApiOrigin } from '@/core/apiBase'
import { registerRequestSession } from '@/core/session'
import { installFakeShell, type FakeShell } from '@/platform/testSupport'
import { fileAPI } from '../api'
import { downloadAsBlob, downloadFileToShellCache } from './download'
import { useDownloadedFilesStore } from './savedFiles'

const b64 = (s: string) => btoa(s)
let shell: FakeShell
let status = 200
const written: { path: string; data: string; append: boolean }[] = []

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  registerRequestSession({ accessToken: () => 'tok-123', refresh: async () => {}, clear: () => {} })
  written.length = 0
  status = 200
  const pieces = ['hello ', 'world', '']
  let at = 0
  shell = installFakeShell({
    'plugin:path|resolve_directory': () => '/cache/app/',
    'plugin:fs|mkdir': () => null,
    'plugin:http|fetch': () => 7,
    'plugin:http|send': () => ({ status, headers: [['Content-Length', '11']], rid: 8 }),
    'plugin:http|cancel_body': () => null,
    'plugin:http|read_body': () => {
      const data = pieces[at++] ?? ''
      return { data: b64(data), done: !data }
    },
    'plugin:fs|write_file': (a) => void written.push(a as (typeof written)[number]),
  })
})
afterEach(() => {
  shell.uninstall()
  registerRequestSession(null)
})

const authOf = (args: Record<string, unknown>) => ((args.headers as [string, string][]) ?? []).find(([k]) => k === 'Authorization')?.[1] ?? null

describe('shell downloads', () => {
  it('sends the token only to the API origin file bytes', async () => {
    const cases: [string, string | null][] = [
      [`${getApiOrigin()}/api/v1/files/f1`, 'Bearer tok-123'],
      ['/api/v1/files/f2', 'Bearer tok-123'],
      ['https://bucket.s3.amazonaws.com/api/v1/files/f3', null],
      [`${getApiOrigin()}/objects/abc`, null],
    ]
    for (const [url, auth] of cases) {
      const r = await downloadFileToShellCache(url, 'a.txt', `id:${url}`)
      expect(r.success).toBe(true)
      expect(authOf(shell.callsOf('plugin:http|fetch').at(-1)!)).toBe(auth)
    }
  })

  it('streams into chat-files under the safe name with rising progress and records it', async () => {
    const seen: number[] = []
    const loaded: number[] = []
    const r = await downloadFileToShellCache('/api/v1/files/f1', 'a:b?.pdf', 'id:f1', (p, b) => {
      seen.push(p)
      if (b) loaded.push(b.loaded)
    })
    expect(r).toEqual({ success: true, localPath: '/cache/app/chat-files/a_b_.pdf' })
    expect(written.map((w) => [atob(w.data), w.append])).toEqual([
      ['hello ', false],
      ['world', true],
    ])
    expect(seen[0]).toBe(5)
    expect(seen.at(-1)).toBe(100)
    expect(seen).toEqual([...seen].sort((a, b) => a - b))
    expect(loaded).toEqual([6, 11, 11])
    expect(useDownloadedFilesStore().getLocalPath('id:f1')).toBe('/cache/app/chat-files/a_b_.pdf')
  })

  it('writes nothing for a refused status', async () => {
    status = 401
    const r = await downloadFileToShellCache('/api/v1/files/f1', 'a.txt', 'id:f1')
    expect(r).toEqual({ success: false, error: '下载失败 (401)', status: 401 })
    expect(written).toHaveLength(0)
    expect(useDownloadedFilesStore().isDownloaded('id:f1')).toBe(false)
  })
})

describe('downloadFileById', () => {
  it.each([
    ['the service address', () => ({ data: { url: 'http://127.0.0.1:9/objects/k1' } }), 'http://127.0.0.1:9/objects/k1'],
    ['the protected bytes when asking fails', () => Promise.reject(new Error('down')), `${getApiOrigin()}/api/v1/files/f%2F1`],
  ])('downloads %s under the id key', async (_, reply, url) => {
    fileUrlReply = reply
    const r = await fileAPI.downloadFileById('f/1', 'n.txt')
    expect(r.success).toBe(true)
    expect(shell.callsOf('plugin:http|fetch')[0].url).toBe(url)
    expect(useDownloadedFilesStore().isDownloaded('id:f/1')).toBe(true)
  })

  it('refuses an empty id', async () => {
    expect(await fileAPI.downloadFileById(' ', 'n.txt')).toEqual({ success: false, error: '获取下载链接失败' })
    expect(shell.callsOf('plugin:http|fetch')).toHaveLength(0)
  })
})

describe('browser downloads', () => {
  function replyOf(pieces: string[], init: ResponseInit): Response {
    const enc = new TextEncoder()
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        for (const p of pieces) c.enqueue(enc.encode(p))
        c.close()
      },
    })
    return new Response(body, init)
  }
  let saved: Blob[] = []
  beforeEach(() => {
    saved = []
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: (b: Blob) => (saved.push(b), 'blob:x'), revokeObjectURL: () => undefined }))
  })
  afterEach(() => vi.unstubAllGlobals())

  it('reports the loaded and total bytes piece by piece, also when the size is unknown', async () => {
    const cases: [Record<string, string>, [number, number, number][]][] = [
      [{ 'Content-Length': '10' }, [[40, 4, 10], [99, 10, 10], [100, 10, 10]]],
      [{}, [[0, 4, 0], [0, 10, 0], [100, 10, 10]]],
    ]
    for (const [headers, expected] of cases) {
      vi.stubGlobal('fetch', vi.fn(async () => replyOf(['abcd', 'efghij'], { status: 200, headers })))
      const seen: [number, number, number][] = []
      const r = await downloadAsBlob('https://h.test/objects/k', 'a.bin', (p, b) => seen.push([Math.round(p), b?.loaded ?? -1, b?.total ?? -1]))
      expect(r).toEqual({ success: true })
      expect(seen).toEqual(expected)
    }
    expect(await Promise.all(saved.map((b) => b.text()))).toEqual(['abcdefghij', 'abcdefghij'])
  })

  it('hands no file on for a refused status and says which', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => replyOf(['nope'], { status: 404 })))
    expect(await downloadAsBlob('https://h.test/objects/k', 'a.bin')).toEqual({ success: false, error: '下载失败 (404)', status: 404 })
    expect(saved).toHaveLength(0)
  })
})
