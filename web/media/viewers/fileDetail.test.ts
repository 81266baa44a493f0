// The file detail sheet and the file card follow one download per message: a download started on
// either shows its bytes in the sheet and its percentage for the card's ring, and no second fetch
// starts while one runs.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'

vi.mock('@/core/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))

import { catalogues } from '@/core/i18n'
import { toast } from '@/core/toast'
import type { Message } from '@/models/message'
import { messageDownloads } from '../downloads/messageDownloads'
import FileDetailModal from './FileDetailModal.vue'

const i18n = () => createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
const message = { id: 'm9', conversationId: 'c1', messageType: 'file', content: 'big.bin', metadata: { fileName: 'big.bin', fileSize: 4096, fileUrl: 'https://h.test/objects/big' } } as unknown as Message

let ctl!: ReadableStreamDefaultController<Uint8Array>
const fetchMock = vi.fn(async () => new Response(new ReadableStream<Uint8Array>({ start: (c) => void (ctl = c) }), { status: 200, headers: { 'Content-Length': '4096' } }))

beforeEach(() => {
  setActivePinia(createPinia())
  fetchMock.mockClear()
  vi.stubGlobal('fetch', fetchMock)
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: () => undefined }))
})
afterEach(() => vi.unstubAllGlobals())

describe('file detail sheet', () => {
  it.each([
    ['the sheet', () => (document.querySelector('[data-test=file-detail-main]') as HTMLElement).click()],
    ['the card', () => void messageDownloads.download(message, 'big.bin')],
  ])('shows the running bytes of a download started from %s, beside the ring percentage', async (_from, start) => {
    const w = mount(FileDetailModal, { props: { visible: true, message }, global: { plugins: [i18n()] }, attachTo: document.body })
    await flushPromises()
    expect(document.querySelector('[data-test=file-detail-progress]')).toBeNull()
    start()
    await flushPromises()
    ctl.enqueue(new Uint8Array(1024))
    await flushPromises()
    expect(document.querySelector('[data-test=file-detail-bytes]')?.textContent).toBe('1.00 KB / 4.00 KB')
    expect(messageDownloads.progress.get('m9')).toMatchObject({ status: 'downloading', percentage: 25 })
    // Pressing again while it runs starts nothing new.
    ;(document.querySelector('[data-test=file-detail-main]') as HTMLElement).click()
    await flushPromises()
    expect(fetchMock).toHaveBeenCalledTimes(1)
    ctl.enqueue(new Uint8Array(3072))
    ctl.close()
    await flushPromises()
    expect(messageDownloads.progress.has('m9')).toBe(false)
    expect(document.querySelector('[data-test=file-detail-progress]')).toBeNull()
    w.unmount()
  })

  it('reports a refused download with its status', async () => {
    fetchMock.mockImplementationOnce(async () => new Response('x', { status: 410 }))
    const w = mount(FileDetailModal, { props: { visible: true, message }, global: { plugins: [i18n()] }, attachTo: document.body })
    ;(document.querySelector('[data-test=file-detail-main]') as HTMLElement).click()
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith('下载失败 (410)')
    expect(messageDownloads.progress.get('m9')?.status).toBe('failed')
    w.unmount()
  })
})
