// Downloads of file messages, one per message, shared by the file card (its ring and cancel) and
// the file detail sheet (its button and byte counts): whichever starts one, both follow it.
import { reactive } from 'vue'
import { fileMessageUrl } from '../upload/fileUrls'
import { downloadFile, type DownloadResult, type PercentCallback } from './download'
import { getFileKey } from './savedFiles'

export interface MessageDownloadProgress {
  status: 'downloading' | 'failed'
  percentage: number
  /** Bytes so far and the total (0 while unknown). */
  loaded: number
  total: number
}

export type MessageDownloader = (url: string, fileName: string, onPercent: PercentCallback, options: { fileKey: string | null; signal: AbortSignal }) => Promise<DownloadResult>

type FileMessage = { id: string; metadata?: Record<string, unknown> | null }

export function createMessageDownloads(run: MessageDownloader = downloadFile) {
  const progress = reactive(new Map<string, MessageDownloadProgress>())
  const running = new Map<string, AbortController>()

  /** Starts the download of a message's file; a second start while one runs is refused. */
  async function download(message: FileMessage, fileName: string): Promise<DownloadResult> {
    const id = message.id
    if (running.has(id)) return { success: false, error: 'running' }
    const url = fileMessageUrl(message)
    if (!url) {
      progress.set(id, { status: 'failed', percentage: 0, loaded: 0, total: 0 })
      return { success: false, error: '' }
    }
    const controller = new AbortController()
    running.set(id, controller)
    const total0 = Number(message.metadata?.fileSize) || 0
    progress.set(id, { status: 'downloading', percentage: 0, loaded: 0, total: total0 })
    try {
      const r = await run(
        url,
        fileName || 'file',
        (p, bytes) => {
          const last = progress.get(id)
          progress.set(id, { status: 'downloading', percentage: p, loaded: bytes?.loaded ?? last?.loaded ?? 0, total: bytes?.total || last?.total || total0 })
        },
        { fileKey: getFileKey(message), signal: controller.signal },
      )
      // A cancel clears the card; any other failure shows the retry button.
      if (r.success || controller.signal.aborted) progress.delete(id)
      else progress.set(id, { ...(progress.get(id) ?? { percentage: 0, loaded: 0, total: total0 }), status: 'failed' })
      return controller.signal.aborted && !r.success ? { success: false, error: 'aborted' } : r
    } finally {
      running.delete(id)
    }
  }

  function cancel(messageId: string): void {
    running.get(messageId)?.abort()
  }

  return { progress, download, cancel }
}

export type MessageDownloads = ReturnType<typeof createMessageDownloads>

/** The app's one set of message downloads. */
export const messageDownloads: MessageDownloads = createMessageDownloads()
