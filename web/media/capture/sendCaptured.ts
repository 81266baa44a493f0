// A captured photo or video: uploaded under a dark loading overlay that shows the percentage,
// then sent as an "image" or "video" message.
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { uploadCategoryOf, useMessageStore, type SendInput } from '@/messaging'
import { openLoadingOverlay } from '@/ui'
import { mimeTypeOf } from '../upload/mime'
import { uploadWithResume } from '../upload/resumable'

export interface CaptureSendDeps {
  upload: typeof uploadWithResume
  send: (input: SendInput) => Promise<unknown>
  overlay: typeof openLoadingOverlay
}

const defaults = (): CaptureSendDeps => ({ upload: uploadWithResume, send: (input) => useMessageStore().sendMessage(input), overlay: openLoadingOverlay })

export async function sendCapturedFile(file: File, conversationId: string, deps: CaptureSendDeps = defaults()): Promise<boolean> {
  if (!conversationId) {
    toast.error(t('chat.toast.convNotFound'))
    return false
  }
  const mime = mimeTypeOf(file)
  const video = mime.startsWith('video/')
  const label = t(video ? 'chat.toast.uploadingVideo' : 'chat.toast.uploadingPhoto')
  const overlay = deps.overlay({ text: `${label} 0%`, background: 'rgba(0, 0, 0, 0.7)' })
  try {
    const r = await deps.upload(file, uploadCategoryOf(mime), (p) => overlay.setText(`${label} ${p.percentage}%`))
    if (!r.success) {
      toast.error(r.error || t('chat.toast.uploadFailed'))
      return false
    }
    const d = r.data
    const metadata = { fileId: d.id, fileName: d.originalName || d.fileName || file.name, fileSize: d.size, fileUrl: d.url, mimeType: d.mimeType || mime }
    await deps.send(
      video
        ? { conversationId, content: t('chat.capture.video'), messageType: 'video', metadata }
        : { conversationId, content: t('chat.capture.photo'), messageType: 'image', imageUrl: d.url, metadata },
    )
    toast.success(t(video ? 'chat.toast.videoSent' : 'chat.toast.photoSent'))
    return true
  } catch (e) {
    toast.error(t('chat.toast.sendFailedWithError', { error: e instanceof Error ? e.message : String(e) }))
    return false
  } finally {
    overlay.close()
  }
}
