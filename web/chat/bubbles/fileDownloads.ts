// Downloads started from file cards: progress per message, cancel, and the save through a blob
// link. A small stand-in until the media feature's download queue takes over; only web
// addresses are fetched.

import { reactive } from 'vue'
import type { DownloadProgress } from './bubbleRules'
import { isHttpUrl } from './bubbleRules'

export interface DownloadDeps {
  fetch: (url: string, init: { signal: AbortSignal }) => Promise<Response>
  save: (blob: Blob, fileName: string) => void
}

function saveWithLink(blob: Blob, fileName: string): void {
  const href = URL.createObjectURL(blob)
  const a = document.createElement('a')
  a.href = href
  a.download = fileName
  a.rel = 'noopener'
  document.body.appendChild(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(href), 30_000)
}

const defaults: DownloadDeps = { fetch: (url, init) => fetch(url, init), save: saveWithLink }

export function useFileDownloads(deps: DownloadDeps = defaults) {
  const progress = reactive(new Map<string, DownloadProgress>())
  const running = new Map<string, AbortController>()

  async function download(messageId: string, url: unknown, fileName: string): Promise<boolean> {
    if (running.has(messageId) || !isHttpUrl(url)) {
      if (!isHttpUrl(url)) progress.set(messageId, { status: 'failed', percentage: 0 })
      return false
    }
    const controller = new AbortController()
    running.set(messageId, controller)
    progress.set(messageId, { status: 'downloading', percentage: 0 })
    try {
      const reply = await deps.fetch(url.trim(), { signal: controller.signal })
      if (!reply.ok || !reply.body) throw new Error(`HTTP ${reply.status}`)
      const total = Number(reply.headers.get('content-length')) || 0
      const reader = reply.body.getReader()
      const parts: Uint8Array[] = []
      let loaded = 0
      for (;;) {
        const { done, value } = await reader.read()
        if (done) break
        parts.push(value)
        loaded += value.byteLength
        if (total > 0) progress.set(messageId, { status: 'downloading', percentage: Math.min(100, (loaded / total) * 100) })
      }
      deps.save(new Blob(parts as BlobPart[]), fileName || 'file')
      progress.delete(messageId)
      return true
    } catch {
      // A cancel clears the card; any other end shows the retry button.
      if (controller.signal.aborted) progress.delete(messageId)
      else progress.set(messageId, { status: 'failed', percentage: progress.get(messageId)?.percentage ?? 0 })
      return false
    } finally {
      running.delete(messageId)
    }
  }

  function cancel(messageId: string): void {
    running.get(messageId)?.abort()
  }

  return { progress, download, cancel }
}
