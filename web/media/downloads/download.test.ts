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
import { downloadFileToShellCache } from './download'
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
    const r = await downloadFileToShellCache('/api/v1/files/f1', 'a:b?.pdf', 'id:f1', (p) => seen.push(p))
    expect(r).toEqual({ success: true, localPath: '/cache/app/chat-files/a_b_.pdf' })
    expect(written.map((w) => [atob(w.data), w.append])).toEqual([
      ['hello ', false],
      ['world', true],
    ])
    expect(seen[0]).toBe(5)
    expect(seen.at(-1)).toBe(100)
    expect(seen).toEqual([...seen].sort((a, b) => a - b))
    expect(useDownloadedFilesStore().getLocalPath('id:f1')).toBe('/cache/app/chat-files/a_b_.pdf')
  })

  it('writes nothing for a refused status', async () => {
    status = 401
    const r = await downloadFileToShellCache('/api/v1/files/f1', 'a.txt', 'id:f1')
    expect(r).toEqual({ success: false, error: '下载失败 (401)' })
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
