// Downloading a file: in the desktop shell into the cache's chat-files folder (streamed piece by
// piece, with real progress) and recorded per file key; elsewhere fetched as a blob with progress
// and handed to the browser as a download.
import { resolveApiUrl } from '@/core/apiBase'
import { heldAccessToken } from '@/core/session'
import { getShellBridge, isDesktopShell } from '@/platform/host'
import { DownloadStatusError, downloadToFile, joinPath } from '@/platform/shellDownload'
import { isProtectedFileUrl } from '../upload/fileUrls'
import { savedNameFor, useDownloadedFilesStore } from './savedFiles'

export type DownloadResult = { success: true; localPath?: string } | { success: false; error: string; status?: number }
/** The percentage, with the bytes so far and the total (0 when the size is unknown). */
export type PercentCallback = (percentage: number, bytes?: { loaded: number; total: number }) => void

/** Hands a blob to the browser as a download named after the file. */
export function saveBlob(blob: Blob, fileName: string): void {
  const href = URL.createObjectURL(blob)
  const a = document.createElement('a')
  a.href = href
  a.download = fileName || 'file'
  a.rel = 'noopener'
  document.body.appendChild(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(href), 30_000)
}

/** The bearer token, only for the API origin's file bytes. */
function bearerFor(url: string): [string, string][] {
  const token = isProtectedFileUrl(url) ? heldAccessToken() : ''
  return token ? [['Authorization', `Bearer ${token}`]] : []
}

export async function downloadFileToShellCache(url: string, fileName: string, fileKey: string, onPercent: PercentCallback = () => {}, signal?: AbortSignal): Promise<DownloadResult> {
  const bridge = getShellBridge()
  if (!bridge) return { success: false, error: '下载失败' }
  try {
    onPercent(5)
    const cache = await bridge.invoke<string>('plugin:path|resolve_directory', { directory: 'AppCache' })
    const folder = joinPath(cache, 'chat-files')
    await bridge.invoke('plugin:fs|mkdir', { path: folder, recursive: true }).catch(() => undefined)
    const saved = useDownloadedFilesStore()
    const path = joinPath(folder, savedNameFor(fileName, fileKey, saved.records))
    const absolute = resolveApiUrl(url)
    const got = await downloadToFile(absolute, path, {
      headers: bearerFor(absolute),
      signal,
      onProgress: (p) => onPercent(p.total > 0 ? Math.min(99, Math.max(5, Math.round((p.received / p.total) * 100))) : 5, { loaded: p.received, total: p.total }),
    })
    onPercent(100, { loaded: got.bytes, total: got.bytes })
    saved.setDownloaded(fileKey, path, fileName)
    return { success: true, localPath: path }
  } catch (e) {
    if (e instanceof DownloadStatusError) return { success: false, error: `下载失败 (${e.status})`, status: e.status }
    return { success: false, error: (e instanceof Error && e.message) || '下载失败' }
  }
}

/** A plain GET as a blob, with the loaded percentage, saved as a browser download. */
export async function downloadAsBlob(url: string, fileName: string, onPercent: PercentCallback = () => {}, signal?: AbortSignal): Promise<DownloadResult> {
  let reply: Response
  try {
    reply = await fetch(url, { signal, headers: Object.fromEntries(bearerFor(url)) })
  } catch (e) {
    if (signal?.aborted) return { success: false, error: 'aborted' }
    return { success: false, error: e instanceof DOMException && e.name === 'TimeoutError' ? '下载超时' : '网络错误，下载失败' }
  }
  if (!reply.ok || !reply.body) return { success: false, error: `下载失败 (${reply.status})`, status: reply.status }
  const total = Number(reply.headers.get('content-length')) || 0
  const reader = reply.body.getReader()
  const parts: Uint8Array[] = []
  let loaded = 0
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      parts.push(value)
      loaded += value.byteLength
      onPercent(total ? Math.min(99, (loaded / total) * 100) : 0, { loaded, total })
    }
  } catch {
    return { success: false, error: signal?.aborted ? 'aborted' : '网络错误，下载失败' }
  }
  saveBlob(new Blob(parts as BlobPart[], { type: reply.headers.get('content-type') ?? '' }), fileName)
  onPercent(100, { loaded, total: total || loaded })
  return { success: true }
}

export async function downloadFile(url: string, fileName: string, onPercent: PercentCallback = () => {}, options: { fileKey?: string | null; signal?: AbortSignal } = {}): Promise<DownloadResult> {
  if (isDesktopShell() && options.fileKey) return downloadFileToShellCache(url, fileName, options.fileKey, onPercent, options.signal)
  return downloadAsBlob(resolveApiUrl(url), fileName, onPercent, options.signal)
}

/** Opens a saved file with its default application (desktop shell only). */
export async function openSavedFile(path: string): Promise<void> {
  const bridge = getShellBridge()
  if (!bridge) throw new Error('')
  await bridge.invoke('plugin:opener|open_path', { path })
}
