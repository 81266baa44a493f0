// Message downloads: the progress the file card's ring and the detail sheet follow, the file key
// handed on, failures kept for a retry, a cancel clearing the card.
import { describe, expect, it, vi } from 'vitest'
import type { DownloadResult } from './download'
import { fileMessageUrl } from '../upload/fileUrls'
import { createMessageDownloads, type MessageDownloader } from './messageDownloads'

const msg = (metadata: Record<string, unknown>) => ({ id: 'm1', metadata })

describe('message downloads', () => {
  it('follows the bytes of a running download, hands the file key on and clears its state when saved', async () => {
    let finish: (r: DownloadResult) => void = () => undefined
    let report: Parameters<MessageDownloader>[2] = () => undefined
    const run = vi.fn<MessageDownloader>((_u, _n, onPercent) => {
      report = onPercent
      return new Promise<DownloadResult>((r) => (finish = r))
    })
    const d = createMessageDownloads(run)
    const done = d.download(msg({ fileId: 'f1', fileUrl: 'https://h.test/objects/a', fileSize: 2000 }), 'a.bin')
    // Before the first bytes the total is the message's own size.
    expect(d.progress.get('m1')).toEqual({ status: 'downloading', percentage: 0, loaded: 0, total: 2000 })
    report(40, { loaded: 800, total: 2000 })
    expect(d.progress.get('m1')).toEqual({ status: 'downloading', percentage: 40, loaded: 800, total: 2000 })
    // A percentage without bytes keeps the last counts.
    report(45)
    expect(d.progress.get('m1')).toMatchObject({ percentage: 45, loaded: 800, total: 2000 })
    expect(await d.download(msg({ fileId: 'f1' }), 'a.bin')).toMatchObject({ success: false })
    expect(run).toHaveBeenCalledTimes(1)
    expect(run.mock.calls[0]?.[3].fileKey).toBe('id:f1')
    finish({ success: true })
    expect(await done).toEqual({ success: true })
    expect(d.progress.has('m1')).toBe(false)
  })

  it('marks a failure for retry keeping its counts, and a cancel clears the card', async () => {
    const d = createMessageDownloads(async (_u, _n, onPercent) => {
      onPercent(30, { loaded: 3, total: 10 })
      return { success: false, error: '下载失败 (500)', status: 500 }
    })
    expect(await d.download(msg({ fileUrl: 'https://h.test/a' }), 'a')).toMatchObject({ success: false, status: 500 })
    expect(d.progress.get('m1')).toEqual({ status: 'failed', percentage: 30, loaded: 3, total: 10 })

    const c = createMessageDownloads((_u, _n, _p, o) => new Promise((r) => o.signal.addEventListener('abort', () => r({ success: false, error: '网络错误，下载失败' }))))
    const pending = c.download(msg({ fileUrl: 'https://h.test/a' }), 'a')
    c.cancel('m1')
    expect(await pending).toEqual({ success: false, error: 'aborted' })
    expect(c.progress.has('m1')).toBe(false)
  })

  it('uses the file id when there is no address, and fails without either', async () => {
    expect(fileMessageUrl(msg({ fileId: 'f 1' }))).toMatch(/\/api\/v1\/files\/f%201$/)
    expect(fileMessageUrl(msg({ fileUrl: 'javascript:alert(1)', fileId: 'f1' }))).toBe('')
    const run = vi.fn<MessageDownloader>()
    const d = createMessageDownloads(run)
    expect((await d.download(msg({}), 'a')).success).toBe(false)
    expect(run).not.toHaveBeenCalled()
    expect(d.progress.get('m1')?.status).toBe('failed')
  })
})
