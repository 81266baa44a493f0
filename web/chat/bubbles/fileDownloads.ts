// Downloads started from file cards: progress per message for the card's ring, cancel, and the
// save itself through the media feature (the shell's cache folder, else a browser download).
import { reactive } from 'vue'
import { downloadFile, fileMessageUrl, getFileKey, type DownloadResult } from '@/media'
import type { DownloadProgress } from './bubbleRules'

export interface DownloadDeps {
  download: (url: string, fileName: string, onPercent: (p: number) => void, options: { fileKey: string | null; signal: AbortSignal }) => Promise<DownloadResult>
}

const defaults: DownloadDeps = { download: downloadFile }

type FileMessage = { id: string; metadata?: Record<string, unknown> | null }

export function useFileDownloads(deps: DownloadDeps = defaults) {
  const progress = reactive(new Map<string, DownloadProgress>())
  const running = new Map<string, AbortController>()

  async function download(message: FileMessage, fileName: string): Promise<boolean> {
    const id = message.id
    const url = fileMessageUrl(message)
    if (running.has(id)) return false
    if (!url) {
      progress.set(id, { status: 'failed', percentage: 0 })
      return false
    }
    const controller = new AbortController()
    running.set(id, controller)
    progress.set(id, { status: 'downloading', percentage: 0 })
    try {
      const r = await deps.download(url, fileName || 'file', (p) => progress.set(id, { status: 'downloading', percentage: p }), {
        fileKey: getFileKey(message),
        signal: controller.signal,
      })
      // A cancel clears the card; any other failure shows the retry button.
      if (r.success || controller.signal.aborted) progress.delete(id)
      else progress.set(id, { status: 'failed', percentage: progress.get(id)?.percentage ?? 0 })
      return r.success
    } finally {
      running.delete(id)
    }
  }

  function cancel(messageId: string): void {
    running.get(messageId)?.abort()
  }

  return { progress, download, cancel }
}
