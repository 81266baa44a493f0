// Application updates. In the desktop shell the updater plug-in checks the service's manifest,
// downloads the package, verifies its signature and replaces the executable; the page then asks
// the shell to relaunch. Mobile shells ask the service's update endpoint and hand the package to
// the system. The state is shared by every user of `useAppUpdater` (start-up check, settings).
import { computed, reactive, readonly, toRefs } from 'vue'
import { getShellBridge, isDesktopShell, isMobileShell, userAgent } from '@/platform/host'
import { listenShellEvent } from '@/platform/shellEvents'
import { downloadToFile, joinPath } from '@/platform/shellDownload'
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { updateAPI } from './api'
import { NATIVE_VERSION } from './bundleUpdater'

export type UpdaterStatus = 'idle' | 'checking' | 'available' | 'up-to-date' | 'downloading' | 'installing' | 'error'

export interface AppUpdateInfo {
  version: string
  body: string | null
  date: string | null
  downloadUrl?: string
  forceUpdate?: boolean
}

interface DesktopUpdate {
  rid: number
  version: string
  date?: string | null
  body?: string | null
}

interface DownloadEvent {
  event?: 'Started' | 'Progress' | 'Finished'
  data?: { contentLength?: number | null; chunkLength?: number }
}

export const RESET_AFTER_MS = 3_000

const state = reactive({
  status: 'idle' as UpdaterStatus,
  updateInfo: null as AppUpdateInfo | null,
  downloadProgress: 0,
  downloadedBytes: 0,
  totalBytes: 0,
  errorMessage: '',
})
let pending: DesktopUpdate | null = null
let checking: Promise<boolean> | null = null
let eventSeq = 0

const BUSY: UpdaterStatus[] = ['checking', 'downloading', 'installing']

/** The mobile update target from the user agent ("<os>-<arch>"), or null. */
export function mobileUpdateTarget(ua: string = userAgent()): string | null {
  const l = ua.toLowerCase()
  if (l.includes('android')) return 'android-aarch64'
  if (l.includes('iphone')) return 'ios-aarch64'
  if (l.includes('ipad')) return 'ios-aarch64'
  return null
}

export function formatBytes(n: number): string {
  if (!n) return '0 B'
  const units = ['B', 'KB', 'MB', 'GB']
  const i = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(n) / Math.log(1024))))
  const value = Math.round((n / 1024 ** i) * 10) / 10
  return `${String(value).replace(/\.0$/, '')} ${units[i]}`
}

function message(e: unknown): string {
  if (e instanceof Error) return e.message
  return typeof e === 'string' ? e : String(e)
}

function fail(log: string, e: unknown): void {
  console.error(log, e)
  state.status = 'error'
  state.errorMessage = message(e)
}

async function desktopCheck(): Promise<boolean> {
  state.status = 'checking'
  state.errorMessage = ''
  state.updateInfo = null
  pending = null
  try {
    const bridge = getShellBridge()
    if (!bridge) throw new Error('shell unavailable')
    const update = await bridge.invoke<DesktopUpdate | null>('plugin:updater|check', {})
    if (!update) {
      state.status = 'up-to-date'
      return false
    }
    pending = update
    state.updateInfo = { version: String(update.version), body: update.body ?? null, date: update.date ?? null }
    state.status = 'available'
    return true
  } catch (e) {
    fail('[AppUpdater] 桌面端检查更新失败:', e)
    return false
  }
}

async function mobileCheck(): Promise<boolean> {
  state.status = 'checking'
  state.errorMessage = ''
  state.updateInfo = null
  const target = mobileUpdateTarget()
  if (!target) {
    state.status = 'up-to-date'
    return false
  }
  const [os, arch] = target.split('-')
  try {
    const reply = await updateAPI.checkMobileApp(os, arch, NATIVE_VERSION)
    if (reply && reply.version && reply.url) {
      state.updateInfo = {
        version: String(reply.version),
        body: reply.notes == null ? null : String(reply.notes),
        date: reply.pub_date == null ? null : String(reply.pub_date),
        downloadUrl: String(reply.url),
        forceUpdate: reply.force_update === true || reply.force_update === 'true' || reply.force_update === 1,
      }
      state.status = 'available'
      return true
    }
    state.status = 'up-to-date'
    return false
  } catch (e) {
    if ((e as { status?: number; response?: { status?: number } })?.status === 204 || (e as { response?: { status?: number } })?.response?.status === 204) {
      state.status = 'up-to-date'
      return false
    }
    fail('[AppUpdater] 移动端检查更新失败:', e)
    return false
  }
}

/** Looks for a newer application; a check while one runs joins it, during an install it is ignored. */
export function checkForUpdate(): Promise<boolean> {
  if (!isDesktopShell()) return Promise.resolve(false)
  if (checking) return checking
  if (BUSY.includes(state.status)) return Promise.resolve(false)
  checking = (isMobileShell() ? mobileCheck() : desktopCheck()).finally(() => {
    checking = null
  })
  return checking
}

function onDownloadEvent(e: DownloadEvent): void {
  if (e?.event === 'Started') {
    state.totalBytes = Number(e.data?.contentLength) || 0
  } else if (e?.event === 'Progress') {
    state.downloadedBytes += Number(e.data?.chunkLength) || 0
    if (state.totalBytes > 0) state.downloadProgress = Math.min(100, Math.round((state.downloadedBytes / state.totalBytes) * 100))
  } else if (e?.event === 'Finished') {
    state.downloadProgress = 100
  }
}

async function desktopInstall(): Promise<void> {
  const update = pending
  if (!update) {
    state.status = 'error'
    state.errorMessage = t('common.updater.noUpdate')
    return
  }
  state.status = 'downloading'
  state.downloadProgress = 0
  state.downloadedBytes = 0
  state.totalBytes = 0
  let stop: (() => void) | null = null
  try {
    const bridge = getShellBridge()
    if (!bridge) throw new Error('shell unavailable')
    const event = `app-update-download-${update.rid}-${++eventSeq}`
    stop = await listenShellEvent<DownloadEvent>(event, onDownloadEvent)
    await bridge.invoke('plugin:updater|download_and_install', { rid: update.rid, event })
    state.status = 'installing'
    await bridge.invoke('plugin:process|relaunch', {})
  } catch (e) {
    fail('[AppUpdater] 下载安装失败:', e)
  } finally {
    stop?.()
  }
}

function resetLater(): void {
  setTimeout(() => {
    if (state.status === 'downloading') resetStatus()
  }, RESET_AFTER_MS)
}

async function copyText(value: string): Promise<boolean> {
  try {
    const bridge = getShellBridge()
    if (bridge) await bridge.invoke('plugin:clipboard|write_text', { text: value })
    else await navigator.clipboard.writeText(value)
    return true
  } catch {
    return false
  }
}

async function mobileInstall(): Promise<void> {
  const info = state.updateInfo
  const url = info?.downloadUrl
  if (!url) {
    state.status = 'error'
    state.errorMessage = '缺少下载地址'
    return
  }
  state.status = 'downloading'
  state.downloadProgress = 0
  const bridge = getShellBridge()
  // 1. The system browser.
  try {
    if (!bridge) throw new Error('no shell')
    await bridge.invoke('plugin:opener|open_url', { url })
    toast.success('已打开系统浏览器，请在浏览器中完成下载安装')
    resetLater()
    return
  } catch {
    /* next way */
  }
  // 2. Download the package ourselves and hand it to the installer.
  try {
    if (!bridge) throw new Error('no shell')
    toast.info('正在下载安装包...')
    const folder = await bridge.invoke<string>('plugin:path|resolve_directory', { directory: 'AppCache' })
    const path = joinPath(String(folder), `velnor-update-${info?.version || 'latest'}.apk`)
    const { bytes } = await downloadToFile(url, path)
    state.downloadedBytes = bytes
    state.totalBytes = bytes
    state.downloadProgress = 100
    state.status = 'installing'
    await bridge.invoke('plugin:opener|open_path', { path })
    toast.info('请在弹出的安装界面中确认安装')
    return
  } catch {
    /* next way */
  }
  // 3. A new browser window.
  try {
    // Without "noopener" so that a blocked window can be told apart (null); cut the link instead.
    const w = window.open(url, '_blank')
    if (!w) throw new Error('blocked')
    w.opener = null
    toast.info('正在尝试打开下载链接...')
    resetLater()
    return
  } catch {
    /* last way */
  }
  // 4. Hand the address to the user.
  if (await copyText(url)) toast.error('自动更新失败，下载地址已复制到剪贴板，请在浏览器中打开')
  else toast.error(`自动更新失败，请手动下载：${url}`)
  state.status = 'error'
  state.errorMessage = `自动更新失败，请在浏览器中打开下载：${url}`
}

/** Downloads and installs the update found by the last check; ignored while one runs. */
export async function downloadAndInstall(): Promise<void> {
  if (BUSY.includes(state.status)) return
  if (isMobileShell()) await mobileInstall()
  else await desktopInstall()
}

export function resetStatus(): void {
  state.status = 'idle'
  state.updateInfo = null
  state.downloadProgress = 0
  state.downloadedBytes = 0
  state.totalBytes = 0
  state.errorMessage = ''
  pending = null
}

const inShell = computed(() => isDesktopShell())

export function useAppUpdater() {
  return {
    ...toRefs(readonly(state)),
    inShell,
    checkForUpdate,
    downloadAndInstall,
    resetStatus,
    formatBytes,
  }
}
