// What was saved where: the file key of a message, the saved-file name rules, and store
// `downloadedFiles` (browser storage, one JSON object: file key → local path, name, time).
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const DOWNLOADED_FILES_KEY = 'velnor_downloaded_files'

export interface DownloadedFile {
  localPath: string
  fileName: string
  downloadedAt: number
}

type MessageLike = { metadata?: Record<string, unknown> | null }

/** "id:<fileId>", else "url:" and the tail of the address's path and query, else null. */
export function getFileKey(message: MessageLike): string | null {
  const meta = message.metadata ?? {}
  const id = meta.fileId
  if ((typeof id === 'string' && id) || typeof id === 'number') return `id:${id}`
  const url = typeof meta.fileUrl === 'string' ? meta.fileUrl.trim() : ''
  if (!url) return null
  try {
    const u = new URL(url)
    return `url:${(u.pathname + u.search).slice(-120)}`
  } catch {
    return `url:${url.slice(-80)}`
  }
}

/** A name safe on every file system: reserved and control characters become "_". */
export function safeFileName(name: string): string {
  // eslint-disable-next-line no-control-regex
  const cleaned = name.replace(/[<>:"/\\|?*\u0000-\u001f]/g, '_').slice(0, 200)
  return cleaned === '' || cleaned === '.' || cleaned === '..' ? 'file' : cleaned
}

/**
 * The name a file is saved under in the cache folder: a name held by another file key gets
 * " (n)" before its extension; the same key keeps (and overwrites) its own.
 */
export function savedNameFor(name: string, key: string, records: Record<string, DownloadedFile>): string {
  const base = safeFileName(name)
  const takenByOthers = new Set(
    Object.entries(records)
      .filter(([k]) => k !== key)
      .map(([, r]) => r.localPath.split('/').pop() ?? ''),
  )
  if (!takenByOthers.has(base)) return base
  const dot = base.lastIndexOf('.')
  const stem = dot > 0 ? base.slice(0, dot) : base
  const ext = dot > 0 ? base.slice(dot) : ''
  for (let n = 1; ; n++) {
    const candidate = `${stem} (${n})${ext}`
    if (!takenByOthers.has(candidate)) return candidate
  }
}

function readAll(): Record<string, DownloadedFile> {
  try {
    const parsed = JSON.parse(localStorage.getItem(DOWNLOADED_FILES_KEY) ?? '{}')
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {}
  } catch {
    return {}
  }
}

export const useDownloadedFilesStore = defineStore('downloadedFiles', () => {
  const records = ref<Record<string, DownloadedFile>>(readAll())

  function save(next: Record<string, DownloadedFile>): void {
    records.value = next
    try {
      localStorage.setItem(DOWNLOADED_FILES_KEY, JSON.stringify(next))
    } catch (e) {
      console.warn('[media] saving the downloaded-files record failed', e)
    }
  }

  const getLocalPath = (key: string): string | null => records.value[key]?.localPath || null
  const isDownloaded = (key: string): boolean => !!records.value[key]?.localPath
  function setDownloaded(key: string, localPath: string, fileName: string): void {
    save({ ...records.value, [key]: { localPath, fileName, downloadedAt: Date.now() } })
  }
  function remove(key: string): void {
    const next = { ...records.value }
    delete next[key]
    save(next)
  }

  return { records, getLocalPath, isDownloaded, setDownloaded, remove }
})
