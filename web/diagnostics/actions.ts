// The panel's actions. Each catches its own failure and ends in a toast or a result line.
import { redactSecrets } from '@/core/consoleCapture'
import type { ShellBridge } from '@/platform/host'
import { bytesToBase64, shellHttpFetch } from '@/platform/shellHttp'

export type Notify = (type: 'success' | 'error' | 'info' | 'warning', text: string) => void

export const UPLOAD_CONNECT_TIMEOUT = 15_000
export const TEST_BODY_LIMIT = 500

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === 'string' ? e : '')

export interface ClipboardSources {
  writeText?: (text: string) => Promise<void>
  bridge: ShellBridge | null
}

/** The page's clipboard, else the shell's clipboard plug-in. */
export async function copyText(text: string, src: ClipboardSources): Promise<void> {
  try {
    if (!src.writeText) throw new Error('no clipboard')
    await src.writeText(text)
  } catch (e) {
    if (!src.bridge) throw e
    await src.bridge.invoke('plugin:clipboard|write_text', { text })
  }
}

export interface ShareSources extends ClipboardSources {
  share?: (data: { title: string; text: string }) => Promise<void>
}

export async function shareReport(text: string, title: string, src: ShareSources, notify: Notify): Promise<void> {
  const safe = redactSecrets(text)
  if (src.share) {
    try {
      await src.share({ title, text: safe })
      notify('success', '已打开分享')
      return
    } catch {
      /* falls back to the clipboard */
    }
  }
  try {
    await copyText(safe, src)
    notify('success', '已复制到剪贴板，请粘贴发送给开发人员')
  } catch {
    notify('error', '复制失败，请手动截图')
  }
}

export async function copyWithToast(text: string, src: ClipboardSources, notify: Notify): Promise<void> {
  try {
    await copyText(redactSecrets(text), src)
    notify('success', '已复制到剪贴板')
  } catch (e) {
    notify('error', `复制失败: ${messageOf(e) || '未知错误'}`)
  }
}

export interface UploadSources extends ClipboardSources {
  /** Inside a shell the upload goes through its HTTP plug-in. */
  inShell: boolean
  fetch: (url: string, init: RequestInit) => Promise<Response>
  shellFetch?: typeof shellHttpFetch
}

export function uploadUrl(apiBase: string): string {
  return `${apiBase.replace(/\/+$/, '')}/debug-report`
}

/** Posts the report; answers the result line. */
export async function uploadReport(url: string, body: string, indentedBody: string, src: UploadSources, notify: Notify): Promise<string> {
  const json = redactSecrets(body)
  let status: number
  let ok: boolean
  try {
    if (src.inShell && src.bridge && /^https?:\/\//i.test(url)) {
      const res = await (src.shellFetch ?? shellHttpFetch)({
        url,
        method: 'POST',
        headers: [['Content-Type', 'application/json']],
        body: new TextEncoder().encode(json),
        connectTimeout: UPLOAD_CONNECT_TIMEOUT,
      })
      status = res.status
      ok = res.status >= 200 && res.status < 300
    } else {
      const res = await src.fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: json })
      status = res.status
      ok = res.ok
    }
  } catch (e) {
    try {
      await copyText(redactSecrets(indentedBody), src)
      notify('success', '已复制到剪贴板')
      return '网络上报失败，已复制到剪贴板，请手动发送给开发人员'
    } catch {
      return `上报失败: ${messageOf(e) || '网络不可用'}`
    }
  }
  if (!ok) return `上报失败 (HTTP ${status})`
  notify('success', '调试信息已上报')
  return '上报成功，开发团队将尽快排查'
}

export interface NetworkTestResult {
  url: string
  method: string
  status: number
  statusText: string
  duration: number
  body: string
}

export async function runNetworkTest(
  url: string,
  fetcher: (url: string, init: RequestInit) => Promise<Response>,
  now: () => number,
  notify: Notify,
): Promise<NetworkTestResult> {
  const started = now()
  try {
    const res = await fetcher(url, { method: 'GET' })
    const text = await res.text().catch(() => '')
    const duration = Math.round(now() - started)
    const body = redactSecrets(text.length > TEST_BODY_LIMIT ? `${text.slice(0, TEST_BODY_LIMIT)}...` : text)
    if (res.ok) notify('success', `连接成功 (${duration}ms)`)
    else notify('warning', `请求完成 状态 ${res.status}`)
    return { url, method: 'GET', status: res.status, statusText: res.statusText, duration, body }
  } catch (e) {
    const message = messageOf(e)
    notify('error', `请求失败: ${message || '未知错误'}`)
    return { url, method: 'GET', status: 0, statusText: 'Error', duration: Math.round(now() - started), body: redactSecrets(message) }
  }
}

export interface ExportSources {
  bridge: ShellBridge | null
  /** A download through a link; the shell's web view refuses it. */
  download(name: string, text: string): void
}

/** Inside the shell the file goes to the application cache folder and opens with its application. */
export async function exportLogFile(text: string, now: number, src: ExportSources, notify: Notify): Promise<string | null> {
  const name = `debugpanel-${now}.txt`
  const safe = redactSecrets(text)
  try {
    if (!src.bridge) {
      src.download(name, safe)
      notify('success', '已导出')
      return name
    }
    const dir = await src.bridge.invoke<string>('plugin:path|resolve_directory', { directory: 'AppCache' })
    const path = `${String(dir).replace(/[\\/]+$/, '')}/${name}`
    await src.bridge.invoke('plugin:fs|write_file', { path, data: bytesToBase64(new TextEncoder().encode(safe)) })
    notify('success', '已导出')
    try {
      await src.bridge.invoke('plugin:opener|open_path', { path })
    } catch (e) {
      console.warn('[diagnostics] the exported log could not be opened:', messageOf(e))
    }
    return path
  } catch (e) {
    notify('error', `导出失败: ${messageOf(e) || '未知错误'}`)
    return null
  }
}

export function browserDownload(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }))
  const a = document.createElement('a')
  a.href = url
  a.download = name
  a.style.display = 'none'
  document.body.appendChild(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(url), 1000)
}
