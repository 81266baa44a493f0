// The upload engines against a fake XMLHttpRequest and a fake service: MIME types, the multipart
// threshold and part sizes, progress steps, attempts and their waits, error texts, resuming.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const calls: { url: string; data: Record<string, unknown> }[] = []
let replies: Record<string, (data: Record<string, unknown>) => unknown> = {}
vi.mock('@/core/request', () => ({
  silentRequest: vi.fn(async (o: { url: string; data: Record<string, unknown> }) => {
    calls.push({ url: o.url, data: o.data })
    return replies[o.url]?.(o.data) ?? { success: false }
  }),
  callApi: vi.fn(),
}))
let userId = 'u1'
vi.mock('@/core/currentUser', () => ({ currentUser: () => ({ id: userId }) }))

import { uploadToS3 } from './direct'
import { mimeTypeOf } from './mime'
import { fileIdOf, PARTS_IN_FLIGHT, sessionKeyOf, uploadWithResume } from './resumable'
import type { UploadProgress } from './types'

type Outcome = { status?: number; body?: string; etag?: string | null; fail?: 'error' | 'timeout' }

class FakeXhr {
  static sent: { method: string; url: string; size: number }[] = []
  static script: Outcome[] = []
  /** Outcomes of one part's attempts, by part number, whatever order the parts go out in. */
  static byPart: Record<number, Outcome[]> = {}
  static inFlight = 0
  static mostInFlight = 0
  method = ''
  url = ''
  status = 0
  statusText = ''
  responseText = ''
  timeout = 0
  headers: Record<string, string> = {}
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null }
  onload: (() => void) | null = null
  onerror: (() => void) | null = null
  ontimeout: (() => void) | null = null
  open(method: string, url: string) {
    this.method = method
    this.url = url
  }
  setRequestHeader(k: string, v: string) {
    this.headers[k] = v
  }
  getResponseHeader(k: string) {
    return k === 'ETag' ? (this.etag ?? null) : null
  }
  etag: string | null = null
  send(body: Blob) {
    const size = body instanceof Blob ? body.size : 0
    FakeXhr.sent.push({ method: this.method, url: this.url, size })
    const no = FakeXhr.sent.length
    FakeXhr.mostInFlight = Math.max(FakeXhr.mostInFlight, ++FakeXhr.inFlight)
    const part = Number(/[?&]partNumber=(\d+)/.exec(this.url)?.[1] ?? 0)
    const o = (part && FakeXhr.byPart[part]?.length ? FakeXhr.byPart[part].shift() : FakeXhr.script.shift()) ?? {}
    queueMicrotask(() => {
      FakeXhr.inFlight--
      if (o.fail === 'error') return this.onerror?.()
      if (o.fail === 'timeout') return this.ontimeout?.()
      this.upload.onprogress?.({ lengthComputable: true, loaded: size / 2, total: size })
      this.upload.onprogress?.({ lengthComputable: true, loaded: size, total: size })
      this.status = o.status ?? 200
      this.statusText = this.status === 200 ? 'OK' : 'Service Unavailable'
      this.responseText = o.body ?? ''
      this.etag = o.etag === undefined ? `"etag-${no}"` : o.etag
      this.onload?.()
    })
  }
}

const MiB = 1024 * 1024
const fileOf = (size: number, name = 'a.bin', type = '') => {
  const f = new File([new Uint8Array(size)], name, { type, lastModified: 1000 })
  return f
}
const creds = (extra: Record<string, unknown> = {}) => ({
  success: true,
  code: 200,
  data: { uploadUrl: 'http://127.0.0.1:4100/objects/file/k', key: 'file/k', method: 'PUT', objectUrl: 'http://127.0.0.1:4100/objects/file/k', ...extra },
})

beforeEach(() => {
  vi.useFakeTimers()
  vi.stubGlobal('XMLHttpRequest', FakeXhr)
  FakeXhr.sent = []
  FakeXhr.script = []
  FakeXhr.byPart = {}
  FakeXhr.inFlight = 0
  FakeXhr.mostInFlight = 0
  calls.length = 0
  localStorage.clear()
  userId = 'u1'
  replies = {
    '/files/s3/credentials': () => creds(),
    '/files/s3/complete': () => ({ success: true, code: 200, data: { id: 'f1', url: 'http://127.0.0.1:4100/objects/file/k' } }),
    '/files/s3/multipart/init': () => ({ success: true, data: { key: 'file/m', uploadId: 'up1' } }),
    '/files/s3/multipart/parts': (d) => ({ success: true, data: { urls: (d.parts as number[]).map((n) => ({ partNumber: n, url: `http://127.0.0.1:4100/objects/file/m?partNumber=${n}` })) } }),
    '/files/s3/multipart/complete': () => ({ success: true, data: { id: 'f2', url: 'http://127.0.0.1:4100/objects/file/m' } }),
  }
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('MIME types', () => {
  it.each([
    ['x.pdf', '', 'application/pdf'],
    ['X.RAR', '', 'application/x-rar-compressed'],
    ['a.7z', '', 'application/x-7z-compressed'],
    ['a.m4a', '', 'audio/m4a'],
    ['a.webm', '', 'audio/webm'],
    ['run.bat', '', 'application/x-bat'],
    ['main.py', '', 'text/x-python'],
    ['c.vue', '', 'text/x-vue'],
    ['noext', '', 'application/octet-stream'],
    ['a.pdf', 'image/png', 'image/png'],
  ])('%s (%s) is %s', (name, type, want) => {
    expect(mimeTypeOf({ name, type })).toBe(want)
  })
})

describe('uploadToS3', () => {
  it('reports 2, 5, the sent fraction, 95 and 100, and builds the result', async () => {
    const steps: number[] = []
    const r = await uploadToS3(fileOf(1000, 'a.txt'), 'file', (p) => steps.push(p))
    expect(r).toMatchObject({ success: true, data: { id: 'f1', fileName: 'a.txt', size: 1000, mimeType: 'text/plain' } })
    expect(steps).toEqual([2, 5, 50, 95, 95, 100])
  })

  it('tries three times waiting 1,000 then 2,000 ms; the second attempt can succeed', async () => {
    FakeXhr.script = [{ fail: 'error' }, {}]
    const pending = uploadToS3(fileOf(10))
    await vi.advanceTimersByTimeAsync(999)
    expect(FakeXhr.sent).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect((await pending).success).toBe(true)

    FakeXhr.sent = []
    FakeXhr.script = [{ fail: 'timeout' }, { fail: 'timeout' }, { status: 503, body: '<?xml version="1.0"?><Error><Code>SlowDown</Code><Message>Reduce your rate</Message></Error>' }]
    const failing = uploadToS3(fileOf(10))
    await vi.advanceTimersByTimeAsync(1000)
    expect(FakeXhr.sent).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1999)
    expect(FakeXhr.sent).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1)
    expect(await failing).toEqual({ success: false, message: 'SlowDown: Reduce your rate' })
  })

  it.each([
    ['credentials pointing at a CDN', creds({ uploadUrl: 'https://cdn.example.test/put' }), '上传服务配置异常（凭证指向 CDN），请稍后重试或联系管理员'],
    ['credentials without a key', creds({ key: '' }), '凭证数据不完整: uploadUrl=true, key=false'],
    ['a refusal', { success: false, message: '' }, '获取上传凭证失败'],
  ])('refuses %s without sending the file', async (_what, reply, message) => {
    replies['/files/s3/credentials'] = () => reply
    expect(await uploadToS3(fileOf(10))).toEqual({ success: false, message })
    expect(FakeXhr.sent).toHaveLength(0)
  })

  it('fails a completion without an address', async () => {
    replies['/files/s3/credentials'] = () => creds({ objectUrl: '' })
    replies['/files/s3/complete'] = () => ({ success: true, code: 200, data: {} })
    expect(await uploadToS3(fileOf(10))).toEqual({ success: false, message: '上传完成但未返回可访问地址' })
  })
})

describe('uploadWithResume', () => {
  it.each([
    [10 * MiB - 1, 'direct', []],
    [10 * MiB, 'multipart', [5 * MiB, 5 * MiB]],
    [12 * MiB, 'multipart', [5 * MiB, 5 * MiB, 2 * MiB]],
  ])('%i bytes go the %s way with parts %j', async (size, way, parts) => {
    const pending = uploadWithResume(fileOf(size))
    await vi.runAllTimersAsync()
    expect((await pending).success).toBe(true)
    expect(calls.some((c) => c.url === '/files/s3/multipart/init')).toBe(way === 'multipart')
    if (parts.length) expect(FakeXhr.sent.map((s) => s.size)).toEqual(parts)
  })

  // Parts go out a few at a time: with five parts, 4 and 5 leave beside the failing part 3 but are
  // not kept, so the next upload resumes after part 2 and sends them again.
  it.each([
    ['the last part', 12 * MiB, [3]],
    ['a part with later parts sent beside it', 23 * MiB, [3, 4, 5]],
  ])('keeps the parts before a failed part (%s) and sends only the missing ones next time', async (_what, size, retried) => {
    const file = fileOf(size)
    const count = Math.ceil(size / (5 * MiB))
    FakeXhr.byPart = { 3: [{ fail: 'error' }, { fail: 'error' }, { fail: 'error' }] }
    const stages: UploadProgress[] = []
    const first = uploadWithResume(file, 'file', (p) => stages.push(p))
    await vi.runAllTimersAsync()
    expect(await first).toEqual({ success: false, error: '分片 3 上传网络错误' })
    expect(stages.at(-1)?.stage).toBe('failed')
    expect(FakeXhr.mostInFlight).toBe(Math.min(PARTS_IN_FLIGHT, count))
    const stored = JSON.parse(localStorage.getItem(sessionKeyOf(fileIdOf(file), 'u1', 'file')) ?? '{}')
    expect(stored.uploadedParts.map((p: { partNumber: number }) => p.partNumber)).toEqual([1, 2])

    calls.length = 0
    const again = uploadWithResume(file)
    await vi.runAllTimersAsync()
    expect((await again).success).toBe(true)
    expect(calls.find((c) => c.url === '/files/s3/multipart/parts')?.data.parts).toEqual(retried)
    const completed = calls.find((c) => c.url === '/files/s3/multipart/complete')?.data.parts as { partNumber: number; etag: string }[]
    expect(completed.map((p) => p.partNumber)).toEqual(Array.from({ length: count }, (_, i) => i + 1))
    expect(completed.slice(0, 2)).toEqual([
      { partNumber: 1, etag: 'etag-1' },
      { partNumber: 2, etag: 'etag-2' },
    ])
    expect(localStorage.length).toBe(0)
  })

  it.each([
    ['older than 24 hours', () => vi.advanceTimersByTime(24 * 3600 * 1000 + 1)],
    ['started by another account', () => (userId = 'u2')],
  ])('starts over when the stored session is %s', async (_what, change) => {
    const file = fileOf(12 * MiB)
    FakeXhr.byPart = { 2: [{ fail: 'error' }, { fail: 'error' }, { fail: 'error' }] }
    const first = uploadWithResume(file)
    await vi.runAllTimersAsync()
    expect((await first).success).toBe(false)
    change()
    calls.length = 0
    const again = uploadWithResume(file)
    await vi.runAllTimersAsync()
    expect(calls.map((c) => c.url)).toContain('/files/s3/multipart/init')
    expect(calls.find((c) => c.url === '/files/s3/multipart/parts')?.data.parts).toEqual([1, 2, 3])
    expect((await again).success).toBe(true)
  })

  it('fails a part whose answer hides its ETag', async () => {
    FakeXhr.byPart = { 1: [{ etag: null }, { etag: null }, { etag: null }] }
    const pending = uploadWithResume(fileOf(10 * MiB))
    await vi.runAllTimersAsync()
    expect(await pending).toEqual({ success: false, error: '无法读取ETag，请检查S3/CloudFront CORS是否暴露 ETag 头' })
  })
})
