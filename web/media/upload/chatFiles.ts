// Chosen, pasted and dropped files on the conversation page: files past the chat's limit are
// refused with one warning, the rest are queued.
import { MAX_CHAT_FILE_BYTES } from './mime'
import { useUploadStore } from './uploadStore'

/** The warning for files past the limit, or empty. */
export function oversizedWarning(files: readonly File[]): string {
  const big = files.filter((f) => f.size > MAX_CHAT_FILE_BYTES)
  if (big.length === 0) return ''
  return `${big.length === 1 ? big[0].name : `${big.length}个文件`} 超过500MB限制`
}

/** Queues every file within the limit; gives the warning for the others (empty when none). */
export function queueChatFiles(conversationId: string, files: readonly File[]): { warning: string; queued: string[] } {
  const store = useUploadStore()
  const queued = files.filter((f) => f.size <= MAX_CHAT_FILE_BYTES).map((f) => store.startUpload(f, conversationId))
  return { warning: oversizedWarning(files), queued }
}
