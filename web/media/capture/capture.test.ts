// The camera's opening order and error texts, the recorder type and names, and sending a capture
// under the overlay.
import { beforeAll, describe, expect, it, vi } from 'vitest'

vi.mock('@/core/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))
import { setLocale } from '@/core/i18n'
import { toast } from '@/core/toast'
import { cameraErrorText, capturedVideoName, elapsedText, openCamera, pickRecorderType } from './camera'
import { sendCapturedFile, type CaptureSendDeps } from './sendCaptured'

const stream = {} as MediaStream
const refusal = Object.assign(new Error('denied'), { name: 'NotAllowedError' })

describe('opening the camera', () => {
  it('tries the current facing, then the other (which becomes current), then any camera', async () => {
    const asked: unknown[] = []
    const get = vi.fn(async (c: MediaStreamConstraints) => {
      asked.push(c.video)
      if (asked.length < 2) throw new Error('OverconstrainedError')
      return stream
    })
    expect(await openCamera(get, 'environment')).toEqual({ stream, facing: 'user' })
    expect(asked).toEqual([{ facingMode: { ideal: 'environment' } }, { facingMode: { ideal: 'user' } }])
    const any = vi.fn(async (c: MediaStreamConstraints) => {
      if (c.video !== true) throw new Error('no such camera')
      return stream
    })
    expect(await openCamera(any, 'user')).toEqual({ stream, facing: 'user' })
    expect(any).toHaveBeenCalledTimes(3)
    expect(any.mock.calls.every(([c]) => c.audio === false)).toBe(true)
  })

  it('stops at a refusal', async () => {
    const get = vi.fn(async () => {
      throw refusal
    })
    await expect(openCamera(get, 'environment')).rejects.toBe(refusal)
    expect(get).toHaveBeenCalledTimes(1)
  })

  it.each([
    [refusal, { isSecureContext: false, hostname: 'x.test' }, '请允许访问摄像头'],
    [new Error('用户拒绝了请求'), { isSecureContext: true, hostname: 'x.test' }, '请允许访问摄像头'],
    [new Error('busy'), { isSecureContext: false, hostname: 'x.test' }, '摄像头需要在 HTTPS 环境下使用'],
    [new Error('busy'), { isSecureContext: false, hostname: '127.0.0.1' }, 'busy'],
    [{}, { isSecureContext: true, hostname: 'x.test' }, '无法打开摄像头'],
  ])('%s on %j reads %s', (e, page, text) => {
    expect(cameraErrorText(e, page)).toBe(text)
  })

  it('picks the first recorder type and names files by it', () => {
    expect(pickRecorderType((t) => t === 'video/webm' || t === 'video/mp4')).toBe('video/webm')
    expect(pickRecorderType(() => false)).toBe('')
    expect(capturedVideoName('video/mp4;codecs=avc1', 5)).toBe('camera-5.mp4')
    expect(capturedVideoName('video/webm;codecs=vp9', 5)).toBe('camera-5.webm')
    expect(elapsedText(61_800)).toBe('01:01')
  })
})

describe('sending a capture', () => {
  beforeAll(() => void setLocale('zh-CN'))
  function deps(result: Awaited<ReturnType<CaptureSendDeps['upload']>>): CaptureSendDeps & { texts: string[]; sent: unknown[]; closed: () => boolean } {
    const texts: string[] = []
    const sent: unknown[] = []
    let closed = false
    return {
      texts,
      sent,
      closed: () => closed,
      upload: vi.fn(async (_f, _c, progress) => {
        progress?.({ loaded: 1, total: 2, percentage: 50, stage: 'uploading' })
        return result
      }),
      send: async (m) => void sent.push(m),
      overlay: (o) => {
        texts.push(String(o?.text))
        expect(o?.background).toBe('rgba(0, 0, 0, 0.7)')
        return { setText: (t: string) => void texts.push(t), close: () => void (closed = true) }
      },
    }
  }
  const data = { id: 'f1', url: 'http://h/objects/k', objectUrl: '', fileName: 'camera-1.jpg', originalName: 'camera-1.jpg', size: 9, mimeType: 'image/jpeg' }

  it('uploads a photo under the overlay and sends it as a picture', async () => {
    const d = deps({ success: true, data })
    expect(await sendCapturedFile(new File(['x'], 'camera-1.jpg', { type: 'image/jpeg' }), 'c1', d)).toBe(true)
    expect(d.upload).toHaveBeenCalledWith(expect.any(File), 'image', expect.any(Function))
    expect(d.texts).toEqual(['正在上传照片 0%', '正在上传照片 50%'])
    expect(d.sent).toEqual([
      { conversationId: 'c1', content: '照片', messageType: 'image', imageUrl: data.url, metadata: { fileId: 'f1', fileName: 'camera-1.jpg', fileSize: 9, fileUrl: data.url, mimeType: 'image/jpeg' } },
    ])
    expect(d.closed()).toBe(true)
  })

  it('sends a video as a video; a failed upload sends nothing and closes the overlay', async () => {
    const ok = deps({ success: true, data: { ...data, mimeType: 'video/webm' } })
    await sendCapturedFile(new File(['x'], 'camera-2.webm', { type: 'video/webm' }), 'c1', ok)
    expect(ok.sent[0]).toMatchObject({ content: '视频', messageType: 'video' })
    expect(ok.sent[0]).not.toHaveProperty('imageUrl')
    const bad = deps({ success: false, error: '分片 1 上传失败' })
    expect(await sendCapturedFile(new File(['x'], 'a.jpg', { type: 'image/jpeg' }), 'c1', bad)).toBe(false)
    expect(bad.sent).toEqual([])
    expect(bad.closed()).toBe(true)
    expect(toast.error).toHaveBeenLastCalledWith('分片 1 上传失败')
    expect(await sendCapturedFile(new File(['x'], 'a.jpg'), '', bad)).toBe(false)
    expect(toast.error).toHaveBeenLastCalledWith('会话不存在')
  })
})
