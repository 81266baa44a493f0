import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const toast = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), error: vi.fn() }))
const saveBlob = vi.hoisted(() => vi.fn())
const downloadImage = vi.hoisted(() => vi.fn(async () => true))
vi.mock('@/core/toast', () => ({ toast }))
vi.mock('@/core/i18n', () => ({ t: (k: string) => k }))
vi.mock('../downloads/download', () => ({ saveBlob }))
vi.mock('./saveImage', () => ({ downloadImage }))

import { sharePngDataUrl } from './sharePng'

// A 1 × 1 PNG.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
const PHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Mobile/15E148'
const DESKTOP = 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0'

function platform(ua: string, extra: Partial<Record<'canShare' | 'share' | 'clipboard', unknown>> = {}) {
  vi.stubGlobal('navigator', { userAgent: ua, ...extra })
}

describe('sharePngDataUrl', () => {
  beforeEach(() => vi.clearAllMocks())
  afterEach(() => vi.unstubAllGlobals())

  it('warns and does nothing without a picture', async () => {
    platform(PHONE)
    await sharePngDataUrl({ dataUrl: '', filename: 'x' })
    expect(toast.warning).toHaveBeenCalledWith('myQRCode.toast.notGenerated')
    expect(saveBlob).not.toHaveBeenCalled()
  })

  it('saves the PNG on a desktop under the given name and saved text', async () => {
    platform(DESKTOP, { share: vi.fn() })
    await sharePngDataUrl({ dataUrl: PNG, filename: 'group-invite-登山队', imageSavedMessageKey: 'custom.saved' })
    expect(saveBlob).toHaveBeenCalledTimes(1)
    const [blob, name] = saveBlob.mock.calls[0]
    expect(name).toBe('group-invite-登山队.png')
    expect((blob as Blob).type).toBe('image/png')
    expect(toast.success).toHaveBeenCalledWith('custom.saved')
  })

  it('hands a phone the file with title and text through the share sheet', async () => {
    const share = vi.fn(async () => {})
    platform(PHONE, { canShare: () => true, share })
    await sharePngDataUrl({ dataUrl: PNG, filename: 'q', title: 'T', text: '扫码加入群聊：登山队' })
    const arg = (share.mock.calls[0] as unknown as [{ files: File[]; title: string; text: string }])[0]
    expect(arg.files[0].name).toBe('q.png')
    expect(arg.files[0].type).toBe('image/png')
    expect([arg.title, arg.text]).toEqual(['T', '扫码加入群聊：登山队'])
    expect(toast.success).toHaveBeenCalledWith('myQRCode.toast.shareSuccess')
  })

  it.each([
    ['a closed share sheet says nothing', Object.assign(new Error('x'), { name: 'AbortError' }), []],
    ['a failed share says so', new Error('denied'), ['myQRCode.toast.shareFailed']],
  ])('%s', async (_label, failure, errors) => {
    platform(PHONE, { canShare: () => true, share: vi.fn(async () => Promise.reject(failure)) })
    await sharePngDataUrl({ dataUrl: PNG, filename: 'q' })
    expect(toast.error.mock.calls.map((c) => c[0])).toEqual(errors)
    expect(toast.success).not.toHaveBeenCalled()
  })

  it('puts the picture on the clipboard when files cannot be shared, else saves it', async () => {
    const write = vi.fn(async () => {})
    vi.stubGlobal('ClipboardItem', class {
      constructor(public items: Record<string, Blob>) {}
    })
    platform(PHONE, { canShare: () => false, clipboard: { write } })
    await sharePngDataUrl({ dataUrl: PNG, filename: 'q' })
    expect(write).toHaveBeenCalledTimes(1)
    expect(toast.success).toHaveBeenCalledWith('myQRCode.toast.qrCopied')

    vi.unstubAllGlobals()
    platform(PHONE)
    vi.stubGlobal('ClipboardItem', undefined)
    await sharePngDataUrl({ dataUrl: PNG, filename: 'q' })
    expect(downloadImage).toHaveBeenCalledWith(expect.objectContaining({ url: PNG, filename: 'q', extension: 'png' }))
  })
})
