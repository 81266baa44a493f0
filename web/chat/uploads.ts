// The conversation page's side of uploads: chosen, pasted and dropped files go to the media
// feature's upload queue (files past the chat's limit warn above the input), the bubbles read
// the queue's progress, and a failed upload is retried from the file kept in memory.
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { queueChatFiles, useUploadStore } from '@/media'
import { useMessageStore } from '@/messaging'
import type { Message } from '@/models/message'

export const OVERSIZE_WARNING_MS = 3_000

export function useChatUploads(o: { conversationId: () => string; scrollToBottom: () => void }) {
  const uploads = useUploadStore()

  function sendFiles(files: readonly File[]): void {
    if (!files.length) return
    const { warning, queued } = queueChatFiles(o.conversationId(), files)
    if (warning) toast.warning(warning, OVERSIZE_WARNING_MS)
    if (queued.length) o.scrollToBottom()
  }

  /** A failed upload starts again; after a reload the file is gone and the placeholder goes. */
  function retryUpload(m: Message): void {
    if (uploads.retryUpload(m.id)) {
      toast.info(t('chat.toast.reuploadStarted'))
      return
    }
    toast.warning(t('chat.toast.cannotRetryFileLost'))
    useMessageStore().removeLocalMessage(m.id)
  }

  function pauseUpload(m: Message): void {
    const p = uploads.getProgress(m.id)
    if (!p || p.stage === 'failed') return
    uploads.setPaused(m.id, true)
    toast.info(t('chat.toast.uploadContinuesInBackground'))
  }

  return { sendFiles, retryUpload, pauseUpload, getProgress: (id: string) => uploads.getProgress(id) }
}

/** Files of a paste: every file item (pictures and others); none for text. */
export function pastedFiles(e: ClipboardEvent): File[] {
  return Array.from(e.clipboardData?.items ?? [])
    .filter((i) => i.kind === 'file')
    .map((i) => i.getAsFile())
    .filter((f): f is File => !!f)
}
