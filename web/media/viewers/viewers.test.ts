// The viewers' rules and components: long pictures, retry addresses (a signature stays intact),
// VeImage's two retries and its fallback, the single-picture preview's zoom and rotation, what
// an attachment does when pressed, and where a generated PNG goes.
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'

vi.mock('@/core/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))
const appFetch = vi.fn()
vi.mock('@/platform/appFetch', () => ({ appFetch: (...a: unknown[]) => appFetch(...a) }))

import { catalogues } from '@/core/i18n'
import { getApiOrigin } from '@/core/apiBase'
import { registerRequestSession } from '@/core/session'
import { toast } from '@/core/toast'
import { setUserAgent, AGENTS } from '@/platform/testSupport'
import { openAttachment, officeViewerUrl } from './attachmentOpen'
import { attachmentKindOf, isLongImage, retryUrl } from './imageRules'
import ImagePreviewModal from './ImagePreviewModal.vue'
import { sharePngDataUrl } from './sharePng'
import VeImage from './VeImage.vue'

const i18n = () => createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })

describe('image rules', () => {
  it.each([
    [300, 3000, 800, 600, true],
    [800, 600, 800, 600, false],
    [1000, 760, 800, 600, true],
    [0, 100, 800, 600, false],
  ])('%i × %i in %i × %i is long: %s', (w, h, ww, wh, long) => {
    expect(isLongImage(w, h, ww, wh)).toBe(long)
  })

  it.each([
    ['http://h.test/a.png', 0, 'http://h.test/a.png'],
    ['http://h.test/a.png', 1, 'http://h.test/a.png?_r=1'],
    ['http://h.test/a.png?x=1&_r=1', 2, 'http://h.test/a.png?x=1&_r=2'],
    ['http://h.test/a.png#f', 2, 'http://h.test/a.png?_r=2#f'],
    ['http://h.test/objects/k?X-Expires=9&X-Signature=ab', 2, 'http://h.test/objects/k?X-Expires=9&X-Signature=ab'],
    ['https://b.s3.amazonaws.com/k?X-Amz-Signature=ab', 1, 'https://b.s3.amazonaws.com/k?X-Amz-Signature=ab'],
    ['data:image/png;base64,AAA', 1, 'data:image/png;base64,AAA'],
  ])('retry of %s (%i) is %s', (src, n, want) => {
    expect(retryUrl(src, n)).toBe(want)
  })

  it.each([
    ['a.JPG', 'image'],
    ['clip.ogg', 'video'],
    ['a.csv', 'excel'],
    ['notes.md', 'text'],
    ['App.vue', 'code'],
    ['x.tar', 'archive'],
    ['x.pptx', 'ppt'],
    ['README', 'file'],
    ['http://h.test/r.pdf?sig=1', 'pdf'],
  ])('%s is %s', (name, kind) => {
    expect(attachmentKindOf(name)).toBe(kind)
  })
})

describe('VeImage', () => {
  let outcomes: boolean[]
  const tried: string[] = []
  class FakeImage {
    onload: (() => void) | null = null
    onerror: (() => void) | null = null
    set src(v: string) {
      tried.push(v)
      const ok = outcomes.shift() ?? false
      queueMicrotask(() => (ok ? this.onload?.() : this.onerror?.()))
    }
  }
  beforeEach(() => {
    vi.useFakeTimers()
    vi.stubGlobal('Image', FakeImage)
    tried.length = 0
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })

  async function settle(ms: number): Promise<void> {
    await flushPromises()
    await vi.advanceTimersByTimeAsync(ms)
    await flushPromises()
  }

  it('shows a picture that fails twice and loads the third time, 800 and 1,600 ms apart', async () => {
    outcomes = [false, false, true]
    const w = mount(VeImage, { props: { src: 'http://h.test/p.png' }, global: { plugins: [i18n()] } })
    await settle(799)
    expect(tried).toEqual(['http://h.test/p.png'])
    await settle(1)
    expect(tried).toHaveLength(2)
    await settle(1600)
    expect(tried).toEqual(['http://h.test/p.png', 'http://h.test/p.png?_r=1', 'http://h.test/p.png?_r=2'])
    expect(w.find('img').attributes('src')).toBe('http://h.test/p.png?_r=2')
  })

  it('falls back after three failures and starts over when the fallback is pressed', async () => {
    outcomes = [false, false, false]
    const w = mount(VeImage, { props: { src: 'http://h.test/q.png', showRetryHint: true }, global: { plugins: [i18n()] } })
    await settle(3000)
    expect(w.find('[data-state=failed]').text()).toContain('点击重试')
    outcomes = [true]
    await w.find('[data-state=failed]').trigger('click')
    await settle(0)
    expect(tried.at(-1)).toBe('http://h.test/q.png')
    expect(w.find('img').exists()).toBe(true)
  })

  it('lets only the newest source count', async () => {
    outcomes = [false, true]
    const w = mount(VeImage, { props: { src: 'http://h.test/old.png' }, global: { plugins: [i18n()] } })
    await flushPromises()
    await w.setProps({ src: 'http://h.test/new.png' })
    await settle(5000)
    expect(tried).toEqual(['http://h.test/old.png', 'http://h.test/new.png'])
    expect(w.find('img').attributes('src')).toBe('http://h.test/new.png')
  })
})

describe('ImagePreviewModal', () => {
  it('zooms in quarter steps within 0.5 and 3, rotates, and starts again for another picture', async () => {
    const w = mount(ImagePreviewModal, { props: { visible: true, imageUrl: 'http://h.test/a.png' }, global: { plugins: [i18n()] }, attachTo: document.body })
    const q = (s: string) => document.querySelector(`[data-test=${s}]`) as HTMLElement
    const click = async (s: string, n = 1) => {
      for (let i = 0; i < n; i++) q(s).click()
      await w.vm.$nextTick()
    }
    await click('image-preview-zoom-out', 5)
    expect(q('image-preview-zoom').textContent).toBe('50%')
    expect((q('image-preview-zoom-out') as HTMLButtonElement).disabled).toBe(true)
    await click('image-preview-zoom-in', 20)
    expect(q('image-preview-zoom').textContent).toBe('300%')
    await click('image-preview-rotate', 5)
    expect(q('image-preview-img').style.transform).toBe('rotate(90deg) scale(3)')
    await w.setProps({ imageUrl: 'http://h.test/b.png' })
    expect(q('image-preview-img').style.transform).toBe('rotate(0deg) scale(1)')
    w.unmount()
  })
})

describe('attachments', () => {
  let open: ReturnType<typeof vi.spyOn>
  beforeEach(() => {
    appFetch.mockReset()
    open = vi.spyOn(window, 'open').mockImplementation(() => null)
    registerRequestSession({ accessToken: () => 'tok', refresh: async () => {}, clear: () => {} })
  })
  afterEach(() => {
    open.mockRestore()
    registerRequestSession(null)
  })

  it('shows text and code as text, with the token only for protected bytes', async () => {
    appFetch.mockImplementation(async () => new Response('<b>not html</b>'))
    expect(await openAttachment({ url: '/api/v1/files/f1', name: 'a.ts' })).toEqual({ kind: 'text', title: 'a.ts', text: '<b>not html</b>' })
    expect(appFetch.mock.calls[0]).toEqual([`${getApiOrigin()}/api/v1/files/f1`, { headers: { Authorization: 'Bearer tok' } }])
    await openAttachment({ url: 'https://other.test/n.md', name: 'n.md' })
    expect(appFetch.mock.calls[1][1]).toEqual({ headers: {} })
    appFetch.mockImplementation(async () => new Response('', { status: 404 }))
    await expect(openAttachment({ url: 'https://other.test/n.txt', name: 'n.txt' })).rejects.toThrow('文件加载失败')
  })

  it('opens pictures in the overlay, PDFs in a new window and office files in the configured viewer', async () => {
    expect(await openAttachment({ url: 'https://h.test/a.png', name: 'a.png' })).toEqual({ kind: 'overlay', media: 'image', url: 'https://h.test/a.png' })
    await openAttachment({ url: 'https://h.test/r.pdf', name: 'r.pdf' })
    expect(open).toHaveBeenLastCalledWith('https://h.test/r.pdf', '_blank', 'noopener,noreferrer')
    const r = await openAttachment({ url: 'https://h.test/a b.docx?x=1&y=2', name: 'a.docx' }, 'https://viewer.test/view')
    expect(r).toEqual({ kind: 'window', url: 'https://viewer.test/view?src=https%3A%2F%2Fh.test%2Fa%20b.docx%3Fx%3D1%26y%3D2' })
    expect(officeViewerUrl('https://h.test/a.docx', '')).toBe('')
    expect(officeViewerUrl('https://h.test/a.docx', 'javascript:alert(1)')).toBe('')
  })
})

describe('sharePngDataUrl', () => {
  const png = 'data:image/png;base64,iVBORw0KGgo='
  let restore: () => void = () => {}
  afterEach(() => {
    restore()
    vi.unstubAllGlobals()
    vi.mocked(toast.success).mockClear()
  })

  it('warns about an empty image and saves a file on a desktop', async () => {
    expect(await sharePngDataUrl({ dataUrl: '', filename: 'qr' })).toBe('empty')
    restore = setUserAgent(AGENTS.windows)
    const clicks: string[] = []
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download)
    })
    expect(await sharePngDataUrl({ dataUrl: png, filename: 'qr' })).toBe('saved')
    expect(clicks).toEqual(['qr.png'])
    click.mockRestore()
  })

  it('shares the file on a phone; a cancelled share says nothing; without sharing it copies', async () => {
    restore = setUserAgent(AGENTS.android)
    const stub = (name: string, value: unknown) => {
      Object.defineProperty(navigator, name, { value, configurable: true })
      const before = restore
      restore = () => {
        delete (navigator as unknown as Record<string, unknown>)[name]
        before()
      }
    }
    const share = vi.fn().mockResolvedValue(undefined)
    stub('share', share)
    stub('canShare', () => true)
    expect(await sharePngDataUrl({ dataUrl: png, filename: 'qr', title: 'T' })).toBe('shared')
    expect((share.mock.calls[0][0].files[0] as File).name).toBe('qr.png')
    share.mockRejectedValue(new DOMException('x', 'AbortError'))
    vi.mocked(toast.success).mockClear()
    expect(await sharePngDataUrl({ dataUrl: png, filename: 'qr' })).toBe('cancelled')
    expect(toast.success).not.toHaveBeenCalled()

    stub('canShare', () => false)
    const write = vi.fn().mockResolvedValue(undefined)
    vi.stubGlobal('ClipboardItem', class {
      constructor(readonly items: Record<string, Blob>) {}
    })
    stub('clipboard', { write })
    expect(await sharePngDataUrl({ dataUrl: png, filename: 'qr' })).toBe('copied')
    expect(write).toHaveBeenCalledTimes(1)
  })
})
