// Web-bundle updates: ask the service for a newer build of the web app, download its archive into
// the shell's hot-bundle folder and have the shell activate it (it takes effect at the next start).
// Everything from the service is checked before it reaches the disk or the shell: the version
// becomes a file name, the checksum is what the shell verifies the archive against.
import { getShellBridge, isDesktopShell, userAgent } from '@/platform/host'
import { downloadToFile, joinPath } from '@/platform/shellDownload'
import { updateAPI } from './api'

export const NATIVE_VERSION = '1.1.6'

export interface BundleUpdateInfo {
  version: string
  url: string
  checksum: string
  fileSize: number
  notes: string
}

const VERSION_PATTERN = /^[0-9A-Za-z.+-]{1,64}$/
const CHECKSUM_PATTERN = /^[0-9a-fA-F]{64}$/

/** The platform text the bundle check sends. */
export function bundlePlatform(ua: string = userAgent()): string {
  const l = ua.toLowerCase()
  if (l.includes('iphone') || l.includes('ipad')) return 'ios'
  if (l.includes('android')) return 'android'
  if (l.includes('macintosh') || l.includes('mac os x')) return 'macos'
  if (l.includes('windows')) return 'windows'
  if (l.includes('linux')) return 'linux'
  return 'unknown'
}

/** Why an update from the service is refused, or null when it may be used. */
export function bundleRefusal(info: BundleUpdateInfo): string | null {
  if (!VERSION_PATTERN.test(info.version) || info.version.includes('..')) return `版本号无效: ${JSON.stringify(info.version)}`
  if (!CHECKSUM_PATTERN.test(info.checksum)) return '校验值无效'
  if (!Number.isFinite(info.fileSize) || info.fileSize < 0) return '文件大小无效'
  if (!info.url) return '缺少下载地址'
  return null
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : v == null ? '' : String(v)
}

async function currentBundleVersion(): Promise<string> {
  try {
    const v = await getShellBridge()?.invoke<unknown>('get_bundle_info')
    return typeof v === 'string' && v !== '' ? v : '0.0.0'
  } catch {
    return '0.0.0'
  }
}

export async function checkBundleUpdate(): Promise<BundleUpdateInfo | null> {
  if (!isDesktopShell()) return null
  const current = await currentBundleVersion()
  const reply = await updateAPI.checkBundle(current, { nativeVersion: NATIVE_VERSION, platform: bundlePlatform() })
  if (!reply || !text(reply.version) || !text(reply.url)) return null
  const info: BundleUpdateInfo = {
    version: text(reply.version),
    url: text(reply.url),
    checksum: text(reply.checksum),
    fileSize: reply.fileSize == null || reply.fileSize === '' ? 0 : Number(reply.fileSize),
    notes: text(reply.notes),
  }
  const refusal = bundleRefusal(info)
  if (refusal) {
    console.warn('[BundleUpdate] 忽略更新:', refusal)
    return null
  }
  return info
}

// The run in flight, shared by every caller that arrives while it lasts.
let activating: { version: string; run: Promise<void> } | null = null
let updating: Promise<string | null> | null = null

async function activate(info: BundleUpdateInfo): Promise<void> {
  const refusal = bundleRefusal(info)
  if (refusal) throw new Error(refusal)
  const bridge = getShellBridge()
  if (!bridge) throw new Error('shell unavailable')
  const folder = await bridge.invoke<string>('get_bundle_cache_dir')
  const zipPath = joinPath(String(folder), `bundle-${info.version}.zip`)
  const url = updateAPI.absoluteUrl(info.url)
  console.info('[BundleUpdate] 开始下载:', url)
  const { bytes } = await downloadToFile(url, zipPath)
  if (info.fileSize > 0 && bytes !== info.fileSize) throw new Error(`下载大小不符: ${bytes} / ${info.fileSize}`)
  console.info('[BundleUpdate] 写入完成:', zipPath, bytes)
  await bridge.invoke('activate_bundle', { zipPath, version: info.version, checksum: info.checksum.toLowerCase() })
  console.info('[BundleUpdate] 激活成功, 版本:', info.version)
}

/**
 * Downloads and activates a bundle, one activation at a time: a call for the version already
 * being activated joins that run; another version is refused until it ends.
 */
export function downloadAndActivate(info: BundleUpdateInfo): Promise<void> {
  if (activating) {
    return activating.version === info.version ? activating.run : Promise.reject(new Error('另一个更新正在进行'))
  }
  const run = activate(info).finally(() => {
    activating = null
  })
  activating = { version: info.version, run }
  return run
}

/**
 * Asks the service for a newer bundle and activates it; answers the activated version, or null
 * when there was none. One check at a time: a call while a check runs joins it, so two checks
 * never download the archive twice.
 */
export function updateBundle(): Promise<string | null> {
  if (updating) return updating
  const run = (async () => {
    const info = await checkBundleUpdate()
    if (!info) return null
    await downloadAndActivate(info)
    return info.version
  })().finally(() => {
    updating = null
  })
  updating = run
  return run
}

export async function rollbackBundle(): Promise<void> {
  const bridge = getShellBridge()
  if (!bridge) return
  await bridge.invoke('rollback_bundle')
  console.info('[BundleUpdate] 已回退到内置 bundle')
}

export function useBundleUpdater() {
  return { checkBundleUpdate, downloadAndActivate, updateBundle, rollbackBundle }
}
