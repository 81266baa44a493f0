// Downloads a URL into a file of the application cache folder through the shell's HTTP and
// file-system plug-ins, piece by piece, so that large downloads never sit whole in the page.
//
// http: fetch → send (status checked before anything is written) → read_body until done; the
// caller's headers go with the request (the plug-in drops Authorization on a redirect to another
// origin), and nothing here logs them;
// fs: write_file {path, data: base64, append} — the first piece replaces the file, the rest append.
import { getShellBridge } from './host'
import { bytesToBase64, base64ToBytes } from './shellHttp'

export interface DownloadProgress {
  /** Bytes written so far. */
  received: number
  /** The announced length, 0 when unknown. */
  total: number
}

export interface DownloadResult {
  path: string
  bytes: number
}

export class DownloadStatusError extends Error {
  constructor(readonly status: number) {
    super(`下载失败: HTTP ${status}`)
  }
}

export const DOWNLOAD_CONNECT_TIMEOUT = 30_000

/** Joins a folder and a file name with exactly one "/". */
export function joinPath(folder: string, name: string): string {
  return `${folder.replace(/[\\/]+$/, '')}/${name.replace(/^[\\/]+/, '')}`
}

export async function downloadToFile(
  url: string,
  path: string,
  opts: { onProgress?: (p: DownloadProgress) => void; signal?: AbortSignal; headers?: [string, string][] } = {},
): Promise<DownloadResult> {
  const bridge = getShellBridge()
  if (!bridge) throw new Error('shell HTTP plug-in unavailable')
  const rid = await bridge.invoke<number>('plugin:http|fetch', { url, method: 'GET', headers: opts.headers ?? [], connectTimeout: DOWNLOAD_CONNECT_TIMEOUT })
  let current = rid
  const onAbort = () => void bridge.invoke('plugin:http|cancel', { rid: current }).catch(() => {})
  opts.signal?.addEventListener('abort', onAbort, { once: true })
  try {
    const head = await bridge.invoke<{ status: number; headers?: [string, string][]; rid?: number }>('plugin:http|send', { rid })
    current = head.rid ?? rid
    const status = Number(head.status) || 0
    if (status < 200 || status > 299) {
      await bridge.invoke('plugin:http|cancel_body', { rid: current }).catch(() => {})
      throw new DownloadStatusError(status)
    }
    const lengthHeader = (head.headers ?? []).find(([k]) => String(k).toLowerCase() === 'content-length')
    const total = lengthHeader ? Number(lengthHeader[1]) || 0 : 0
    let received = 0
    let first = true
    for (;;) {
      if (opts.signal?.aborted) throw new Error('download cancelled')
      const piece = await bridge.invoke<{ data?: string; done?: boolean }>('plugin:http|read_body', { rid: current })
      const bytes = base64ToBytes(piece?.data ?? '')
      if (bytes.length || first) {
        await bridge.invoke('plugin:fs|write_file', { path, data: bytesToBase64(bytes), append: !first })
        first = false
        received += bytes.length
        if (bytes.length) opts.onProgress?.({ received, total })
      }
      if (piece?.done || !bytes.length) break
    }
    return { path, bytes: received }
  } finally {
    opts.signal?.removeEventListener('abort', onAbort)
  }
}
