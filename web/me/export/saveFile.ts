// Where an exported file goes on each host. A mobile shell writes it into the application cache
// folder's `exports` through the framework's path, fs and opener plug-ins (the same operations the
// desktop shell answers) and opens it; when that fails, a package of at most 8 MiB goes to the
// share sheet where files can be shared, a larger one is refused, and the rest is downloaded.
// This desktop shell has no save dialog or directory choice, and a browser downloads, so both
// take the page download.
import { getShellBridge, isMobileShell, type ShellBridge } from '@/platform/host'
import { bytesToBase64 } from '@/platform/shellHttp'

export const SHARE_LIMIT_BYTES = 8 * 1024 * 1024
/** Bytes per write call: the bridge carries base64 text, so a file goes in pieces. */
const WRITE_PIECE = 1024 * 1024

export class ExportTooLargeError extends Error {
  constructor() {
    super('exportData.exportTooLargeForMobile')
  }
}

export interface SaveHost {
  mobileShell: boolean
  bridge: ShellBridge | null
  canShareFiles(file: File): boolean
  /** Resolves when shared; rejects with an AbortError when the user closes the sheet. */
  share(file: File): Promise<void>
  download(blob: Blob, name: string): void
}

/** A saved file: its full path (and whether it was opened), shared, downloaded, or the sheet closed. */
export type SaveOutcome = { kind: 'path'; path: string; opened: boolean } | { kind: 'shared' } | { kind: 'downloaded' } | { kind: 'cancelled' }

/** A directory and a file name joined with the directory's own separator. */
export function joinDirectory(dir: string, name: string): string {
  if (/[\\/]$/.test(dir)) return dir + name
  return dir + (dir.includes('\\') ? '\\' : '/') + name
}

/** Writes a file into the application cache folder's `exports` folder; the full path. */
export async function writeCacheExport(bridge: ShellBridge, name: string, blob: Blob): Promise<string> {
  const cache = await bridge.invoke<string>('plugin:path|resolve_directory', { directory: 'AppCache' })
  if (typeof cache !== 'string' || !cache) throw new Error('no application cache folder')
  const folder = joinDirectory(cache, 'exports')
  await bridge.invoke('plugin:fs|mkdir', { path: folder, recursive: true })
  const path = joinDirectory(folder, name.replace(/[\\/]/g, '_'))
  const bytes = new Uint8Array(await blob.arrayBuffer())
  let at = 0
  do {
    const piece = bytes.subarray(at, at + WRITE_PIECE)
    await bridge.invoke('plugin:fs|write_file', { path, data: bytesToBase64(piece), append: at > 0 })
    at += piece.length
  } while (at < bytes.length)
  return path
}

const isAbort = (e: unknown) => (e as { name?: string } | null)?.name === 'AbortError'

async function shareOrDownload(blob: Blob, name: string, host: SaveHost, limit: number | null): Promise<SaveOutcome> {
  const file = new File([blob], name, { type: blob.type || 'application/octet-stream' })
  if ((limit === null || blob.size <= limit) && host.canShareFiles(file)) {
    try {
      await host.share(file)
      return { kind: 'shared' }
    } catch (e) {
      if (isAbort(e)) return { kind: 'cancelled' }
      throw e
    }
  }
  if (limit !== null && blob.size > limit) throw new ExportTooLargeError()
  host.download(blob, name)
  return { kind: 'downloaded' }
}

/** Saves an export package the way its host allows. */
export async function saveExportPackage(blob: Blob, name: string, host: SaveHost = currentSaveHost()): Promise<SaveOutcome> {
  if (!host.mobileShell) {
    host.download(blob, name)
    return { kind: 'downloaded' }
  }
  if (host.bridge) {
    let path = ''
    try {
      path = await writeCacheExport(host.bridge, name, blob)
    } catch (e) {
      console.warn('[export] the package could not be written into the cache folder:', e instanceof Error ? e.message : e)
    }
    if (path) {
      const opened = await host.bridge.invoke('plugin:opener|open_path', { path }).then(
        () => true,
        () => false,
      )
      return { kind: 'path', path, opened }
    }
  }
  return shareOrDownload(blob, name, host, SHARE_LIMIT_BYTES)
}

/** Saves a cache backup: shared as a JSON file where the host can share files, else downloaded. */
export function saveBackupFile(text: string, name: string, host: SaveHost = currentSaveHost()): Promise<SaveOutcome> {
  return shareOrDownload(new Blob([text], { type: 'application/json' }), name, host, null)
}

export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob)
  const a = document.createElement('a')
  a.href = url
  a.download = fileName
  document.body.appendChild(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(url), 1000)
}

export function currentSaveHost(): SaveHost {
  return {
    mobileShell: isMobileShell(),
    bridge: getShellBridge(),
    canShareFiles: (file) => typeof navigator !== 'undefined' && typeof navigator.share === 'function' && navigator.canShare?.({ files: [file] }) === true,
    share: (file) => navigator.share({ files: [file] }),
    download: downloadBlob,
  }
}
