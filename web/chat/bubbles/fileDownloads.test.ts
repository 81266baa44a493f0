import { describe, expect, it, vi } from 'vitest'
import type { DownloadResult } from '@/media'
import { fileMessageUrl } from '@/media'
import { useFileDownloads } from './fileDownloads'

const msg = (metadata: Record<string, unknown>) => ({ id: 'm1', metadata })

describe('file downloads', () => {
  it('feeds the ring, hands the file key on and clears its state when saved', async () => {
    let finish: (r: DownloadResult) => void = () => undefined
    const download = vi.fn((_u: string, _n: string, onPercent: (p: number) => void, _o: { fileKey: string | null; signal: AbortSignal }) => {
      onPercent(40)
      return new Promise<DownloadResult>((r) => (finish = r))
    })
    const d = useFileDownloads({ download })
    const done = d.download(msg({ fileId: 'f1', fileUrl: 'https://h.test/objects/a' }), 'a.bin')
    expect(d.progress.get('m1')).toEqual({ status: 'downloading', percentage: 40 })
    expect(await d.download(msg({ fileId: 'f1' }), 'a.bin')).toBe(false)
    expect(download.mock.calls[0]?.[3].fileKey).toBe('id:f1')
    finish({ success: true })
    expect(await done).toBe(true)
    expect(d.progress.has('m1')).toBe(false)
  })

  it('marks a failure for retry, and a cancel clears the card', async () => {
    const d = useFileDownloads({ download: async () => ({ success: false, error: '下载失败 (500)' }) })
    expect(await d.download(msg({ fileUrl: 'https://h.test/a' }), 'a')).toBe(false)
    expect(d.progress.get('m1')?.status).toBe('failed')

    const c = useFileDownloads({
      download: (_u, _n, _p, o) => new Promise((r) => o.signal.addEventListener('abort', () => r({ success: false, error: 'aborted' }))),
    })
    const pending = c.download(msg({ fileUrl: 'https://h.test/a' }), 'a')
    c.cancel('m1')
    await pending
    expect(c.progress.has('m1')).toBe(false)
  })

  it('uses the file id when there is no address, and fails without either', async () => {
    expect(fileMessageUrl(msg({ fileId: 'f 1' }))).toMatch(/\/api\/v1\/files\/f%201$/)
    expect(fileMessageUrl(msg({ fileUrl: 'javascript:alert(1)', fileId: 'f1' }))).toBe('')
    const d = useFileDownloads({ download: vi.fn() })
    expect(await d.download(msg({}), 'a')).toBe(false)
    expect(d.progress.get('m1')?.status).toBe('failed')
  })
})
