// Files the page hands on for sending (pasted images, dropped files). The upload queue of the
// uploads feature takes this place when it arrives; until then each file is sent as it is.
import { messageAPI } from '@/messaging'

export type UploadSink = (conversationId: string, files: File[], conversationType: string) => Promise<void>

export const queueUploads: UploadSink = async (conversationId, files, conversationType) => {
  for (const file of files) {
    const type = file.type.startsWith('image/') ? 'image' : file.type.startsWith('video/') ? 'video' : file.type.startsWith('audio/') ? 'audio' : 'file'
    try {
      const r = await messageAPI.sendFileMessage(conversationId, { file, type }, conversationType)
      if (!r.success) console.warn('[chat] upload refused', r.message)
    } catch (e) {
      console.warn('[chat] upload failed', e)
    }
  }
}
