// The update checks the root view runs once per launch, three seconds after it mounts: first the
// web bundle (silently; the root view says so once it is activated), then the application (the
// root view shows a banner, or its overlay for a required release).
import { appEvents } from '@/core/events'
import { isDesktopShell } from '@/platform/host'
import { checkForUpdate, downloadAndInstall, useAppUpdater } from './appUpdater'
import { updateBundle } from './bundleUpdater'

export const STARTUP_CHECK_DELAY = 3_000

export async function runStartupUpdateChecks(): Promise<void> {
  if (!isDesktopShell()) return
  try {
    const version = await updateBundle()
    if (version) await appEvents.emit('bundleUpdated', { version })
  } catch (e) {
    console.warn('[App] bundle 静默更新失败:', e)
  }
  try {
    if (!(await checkForUpdate())) return
    const info = useAppUpdater().updateInfo.value
    if (!info) return
    await appEvents.emit('appUpdateAvailable', {
      info: {
        version: info.version,
        body: info.body ?? undefined,
        downloadUrl: info.downloadUrl,
        forceUpdate: info.forceUpdate === true,
      },
      install: downloadAndInstall,
    })
  } catch (e) {
    console.warn('[App] 自动检查更新失败:', e)
  }
}

/** Runs the checks once, `STARTUP_CHECK_DELAY` after the call; returns the cancel. */
export function scheduleStartupUpdateChecks(): () => void {
  const timer = setTimeout(() => void runStartupUpdateChecks(), STARTUP_CHECK_DELAY)
  return () => clearTimeout(timer)
}
