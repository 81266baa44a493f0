import { describe, expect, it, vi } from 'vitest'
import { useFileDownloads } from './fileDownloads'

function streamed(chunks: number[], total?: number): { response: Response; release: () => void; step: Promise<void> } {
  let release = () => undefined as void
  const gate = new Promise<void>((r) => (release = r))
  let sent = 0
  const body = new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (sent === 1) await gate
      if (sent >= chunks.length) return controller.close()
      controller.enqueue(new Uint8Array(chunks[sent++]))
    },
  })
  const headers = new Headers(total ? { 'content-length': String(total) } : {})
  return { response: new Response(body, { status: 200, headers }), release, step: Promise.resolve() }
}

describe('file downloads', () => {
  it('reports progress, saves the whole file and clears its state', async () => {
    const s = streamed([40, 60], 100)
    const save = vi.fn()
    const d = useFileDownloads({ fetch: async () => s.response, save })
    const done = d.download('m1', 'https://cdn.test/a.bin', 'a.bin')
    await vi.waitFor(() => expect(d.progress.get('m1')).toEqual({ status: 'downloading', percentage: 40 }))
    s.release()
    expect(await done).toBe(true)
    expect(save.mock.calls[0][0].size).toBe(100)
    expect(save.mock.calls[0][1]).toBe('a.bin')
    expect(d.progress.has('m1')).toBe(false)
  })

  it('marks a failed reply for retry, and refuses addresses that are not http(s)', async () => {
    const fetch = vi.fn(async () => new Response('no', { status: 500 }))
    const d = useFileDownloads({ fetch, save: vi.fn() })
    expect(await d.download('m1', 'https://cdn.test/a.bin', 'a')).toBe(false)
    expect(d.progress.get('m1')?.status).toBe('failed')
    expect(await d.download('m2', 'javascript:alert(1)', 'a')).toBe(false)
    expect(fetch).toHaveBeenCalledTimes(1)
    expect(d.progress.get('m2')?.status).toBe('failed')
  })

  it('cancels a running download without saving', async () => {
    const save = vi.fn()
    const d = useFileDownloads({
      fetch: (_url, { signal }) =>
        new Promise((_, reject) => signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
      save,
    })
    const done = d.download('m1', 'https://cdn.test/a.bin', 'a')
    expect(d.progress.get('m1')?.status).toBe('downloading')
    d.cancel('m1')
    expect(await done).toBe(false)
    expect(save).not.toHaveBeenCalled()
    expect(d.progress.has('m1')).toBe(false)
  })
})
