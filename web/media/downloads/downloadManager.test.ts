// The download panel's store: a running task follows the bytes actually received (and the
// reply's size over the listed one), a refused status fails with the status, a pause keeps the task.
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('@/core/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))

import { useDownloadManagerStore } from './downloadManager'

/** A reply whose body pieces the test pushes one at a time. */
function heldReply(headers: Record<string, string>) {
  let ctl!: ReadableStreamDefaultController<Uint8Array>
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (ctl = c) })
  return { reply: new Response(body, { status: 200, headers }), push: (n: number) => ctl.enqueue(new Uint8Array(n)), end: () => ctl.close(), fail: () => ctl.error(new DOMException('aborted', 'AbortError')) }
}
const settle = () => new Promise((r) => setTimeout(r, 0))

beforeEach(() => {
  setActivePinia(createPinia())
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: () => undefined }))
})
afterEach(() => vi.unstubAllGlobals())

describe('download manager', () => {
  it('shows the bytes received of the reply size while running, then completes', async () => {
    const held = heldReply({ 'Content-Length': '4000' })
    vi.stubGlobal('fetch', vi.fn(async () => held.reply))
    const store = useDownloadManagerStore()
    // The listed size is stale: the reply's own length wins.
    store.addDownload({ id: 'f1', originalName: 'a.bin', url: 'https://h.test/objects/a', size: 3000 })
    await settle()
    expect(store.tasks[0]).toMatchObject({ status: 'downloading', loadedSize: 0, totalSize: 3000 })
    held.push(1000)
    await settle()
    expect(store.tasks[0]).toMatchObject({ status: 'downloading', progress: 25, loadedSize: 1000, totalSize: 4000 })
    held.push(3000)
    held.end()
    await settle()
    await settle()
    expect(store.tasks[0]).toMatchObject({ status: 'completed', progress: 100, loadedSize: 4000, totalSize: 4000 })
  })

  it('fails a refused status with HTTP and the status, and a pause keeps the task for resuming', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('no', { status: 403 })))
    const store = useDownloadManagerStore()
    store.addDownload({ id: 'f1', originalName: 'a.bin', url: 'https://h.test/objects/a', size: 10 })
    await settle()
    expect(store.tasks[0]).toMatchObject({ status: 'error', error: 'HTTP 403' })

    const held = heldReply({ 'Content-Length': '10' })
    vi.stubGlobal('fetch', vi.fn(async (_u: string, init: RequestInit) => (init.signal?.addEventListener('abort', held.fail), held.reply)))
    store.addDownload({ id: 'f2', originalName: 'b.bin', url: 'https://h.test/objects/b', size: 10 })
    await settle()
    store.pauseDownload('f2')
    await settle()
    await settle()
    expect(store.tasks.find((x) => x.id === 'f2')?.status).toBe('paused')
  })
})
