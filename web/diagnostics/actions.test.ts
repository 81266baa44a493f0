import { describe, expect, it, vi } from 'vitest'
import type { ShellBridge } from '@/platform/host'
import { base64ToBytes } from '@/platform/shellHttp'
import { UPLOAD_CONNECT_TIMEOUT, exportLogFile, runNetworkTest, shareReport, uploadReport, uploadUrl, type UploadSources } from './actions'

const notes = () => {
  const list: [string, string][] = []
  return { list, notify: (type: string, text: string) => void list.push([type, text]) }
}

describe('upload', () => {
  const body = '{"a":1}'
  const indented = '{\n  "a": 1\n}'
  const reply = (status: number) => Promise.resolve(new Response('{}', { status }))

  it.each([
    ['OK', () => reply(200), { writeText: undefined }, '上报成功，开发团队将尽快排查', [['success', '调试信息已上报']]],
    ['a refusal', () => reply(413), { writeText: undefined }, '上报失败 (HTTP 413)', []],
    ['a network failure, copied instead', () => Promise.reject(new TypeError('Failed to fetch')), { writeText: vi.fn(async () => {}) }, '网络上报失败，已复制到剪贴板，请手动发送给开发人员', [['success', '已复制到剪贴板']]],
    ['a network failure that cannot be copied', () => Promise.reject(new TypeError('Failed to fetch')), { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) }, '上报失败: Failed to fetch', []],
    ['a failure without a message', () => Promise.reject(new Error('')), { writeText: undefined }, '上报失败: 网络不可用', []],
  ])('%s', async (_n, fetchImpl, clip, line, toasts) => {
    const n = notes()
    const fetch = vi.fn(fetchImpl)
    const src: UploadSources = { inShell: false, bridge: null, fetch, ...clip }
    expect(await uploadReport(uploadUrl('http://svc/api/v1/'), body, indented, src, n.notify)).toBe(line)
    expect(n.list).toEqual(toasts)
    expect(fetch).toHaveBeenCalledWith('http://svc/api/v1/debug-report', expect.objectContaining({ method: 'POST', body }))
    if (clip.writeText && line.startsWith('网络')) expect(clip.writeText).toHaveBeenCalledWith(indented)
  })

  it('inside the shell goes through the HTTP plug-in with a 15 s connect timeout', async () => {
    const shellFetch = vi.fn(async () => ({ status: 201, statusText: '', url: '', headers: [], body: new Uint8Array() }))
    const fetch = vi.fn()
    const bridge = { invoke: vi.fn() } as unknown as ShellBridge
    const n = notes()
    const line = await uploadReport('http://svc/api/v1/debug-report', body, indented, { inShell: true, bridge, fetch, shellFetch }, n.notify)
    expect(line).toBe('上报成功，开发团队将尽快排查')
    expect(fetch).not.toHaveBeenCalled()
    const [req] = shellFetch.mock.calls[0] as unknown as [{ url: string; method: string; connectTimeout: number; body: Uint8Array; headers: [string, string][] }]
    expect(req).toMatchObject({ url: 'http://svc/api/v1/debug-report', method: 'POST', connectTimeout: UPLOAD_CONNECT_TIMEOUT })
    expect(new TextDecoder().decode(req.body)).toBe(body)
    expect(req.headers).toContainEqual(['Content-Type', 'application/json'])
  })
})

describe('share or copy the text report', () => {
  it.each([
    ['the share sheet', { share: vi.fn(async () => {}), writeText: vi.fn(async () => {}) }, ['success', '已打开分享'], false],
    ['a failed share falls back to the clipboard', { share: vi.fn(async () => Promise.reject(new Error('AbortError'))), writeText: vi.fn(async () => {}) }, ['success', '已复制到剪贴板，请粘贴发送给开发人员'], true],
    ['no share sheet', { writeText: vi.fn(async () => {}) }, ['success', '已复制到剪贴板，请粘贴发送给开发人员'], true],
    ['nothing works', { writeText: vi.fn(async () => Promise.reject(new Error('no'))) }, ['error', '复制失败，请手动截图'], true],
  ])('%s', async (_n, src, toast, copied) => {
    const n = notes()
    await shareReport('report', 'Orvane 调试报告', { bridge: null, ...src }, n.notify)
    expect(n.list).toEqual([toast])
    if ('share' in src && src.share) expect(src.share).toHaveBeenCalledWith({ title: 'Orvane 调试报告', text: 'report' })
    expect(src.writeText.mock.calls.length > 0).toBe(copied)
  })

  it('the shell clipboard plug-in stands in for a missing page clipboard', async () => {
    const invoke = vi.fn(async () => null)
    const n = notes()
    await shareReport('report', 't', { bridge: { invoke } as unknown as ShellBridge }, n.notify)
    expect(invoke).toHaveBeenCalledWith('plugin:clipboard|write_text', { text: 'report' })
    expect(n.list).toEqual([['success', '已复制到剪贴板，请粘贴发送给开发人员']])
  })
})

describe('network test', () => {
  it('a reply: status, duration, the first 500 characters of the body', async () => {
    let t = 100
    const n = notes()
    const long = 'x'.repeat(600)
    const r = await runNetworkTest('http://svc/api/v1/', async () => { t += 42; return new Response(long, { status: 200, statusText: 'OK' }) }, () => t, n.notify)
    expect(r).toEqual({ url: 'http://svc/api/v1/', method: 'GET', status: 200, statusText: 'OK', duration: 42, body: `${'x'.repeat(500)}...` })
    expect(n.list).toEqual([['success', '连接成功 (42ms)']])
  })

  it('a non-OK reply still counts as a reply', async () => {
    const n = notes()
    const r = await runNetworkTest('u', async () => new Response('nope', { status: 404 }), () => 0, n.notify)
    expect([r.status, r.body]).toEqual([404, 'nope'])
    expect(n.list).toEqual([['warning', '请求完成 状态 404']])
  })

  it.each([
    [new TypeError('Failed to fetch'), '请求失败: Failed to fetch'],
    [new Error(''), '请求失败: 未知错误'],
  ])('a failure: status 0, "Error", the message as body (%s)', async (err, toast) => {
    const n = notes()
    const r = await runNetworkTest('u', async () => Promise.reject(err), () => 0, n.notify)
    expect(r).toMatchObject({ status: 0, statusText: 'Error', body: err.message })
    expect(n.list).toEqual([['error', toast]])
  })
})

describe('export', () => {
  it('a browser downloads debugpanel-<ms>.txt', async () => {
    const download = vi.fn()
    const n = notes()
    expect(await exportLogFile('lines', 1700000000000, { bridge: null, download }, n.notify)).toBe('debugpanel-1700000000000.txt')
    expect(download).toHaveBeenCalledWith('debugpanel-1700000000000.txt', 'lines')
    expect(n.list).toEqual([['success', '已导出']])
  })

  it('the shell writes into the application cache folder and opens the file; a failed open still exported', async () => {
    const calls: [string, Record<string, unknown>][] = []
    const bridge = {
      invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
        calls.push([cmd, args])
        if (cmd === 'plugin:path|resolve_directory') return '/home/u/.cache/com.velnor.client/'
        if (cmd === 'plugin:opener|open_path') throw new Error('no application')
        return null
      }),
    } as unknown as ShellBridge
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const n = notes()
    const download = vi.fn()
    const path = await exportLogFile('第一行\nline 2', 42, { bridge, download }, n.notify)
    expect(path).toBe('/home/u/.cache/com.velnor.client/debugpanel-42.txt')
    expect(download).not.toHaveBeenCalled()
    expect(calls.map(([c]) => c)).toEqual(['plugin:path|resolve_directory', 'plugin:fs|write_file', 'plugin:opener|open_path'])
    expect(new TextDecoder().decode(base64ToBytes(calls[1][1].data as string))).toBe('第一行\nline 2')
    expect(n.list).toEqual([['success', '已导出']])
  })

  it('a failed write is reported, not taken for an export', async () => {
    const bridge = { invoke: vi.fn(async (cmd: string) => (cmd.includes('resolve') ? '/c' : Promise.reject(new Error('disk full')))) } as unknown as ShellBridge
    const n = notes()
    expect(await exportLogFile('x', 1, { bridge, download: vi.fn() }, n.notify)).toBeNull()
    expect(n.list).toEqual([['error', '导出失败: disk full']])
  })
})
