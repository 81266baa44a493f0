// The update checks the root view runs once per launch, three seconds after it mounts: first the
// web bundle (silently, with a banner once activated), then the application.
import { isDesktopShell } from '@/platform/host'
import { inAppBanner } from '@/app/banner'
import { t } from '@/app/i18n'
import { checkForUpdate, downloadAndInstall, useAppUpdater, type AppUpdateInfo } from './appUpdater'
import { checkBundleUpdate, downloadAndActivate } from './bundleUpdater'

export const STARTUP_CHECK_DELAY = 3_000

export interface StartupCheckHooks {
  /** Shows the forced-update overlay, whose button runs `install`. */
  forceUpdate?(info: AppUpdateInfo, install: () => Promise<void>): void
}

export async function runStartupUpdateChecks(hooks: StartupCheckHooks = {}): Promise<void> {
  if (!isDesktopShell()) return
  try {
    const bundle = await checkBundleUpdate()
    if (bundle) {
      await downloadAndActivate(bundle)
      inAppBanner.show({
        type: 'success',
        title: t('settings.bundleUpdated'),
        message: t('settings.bundleUpdatedMsg', { version: bundle.version }),
        duration: 6_000,
        persistent: false,
      })
    }
  } catch (e) {
    console.warn('[App] bundle 静默更新失败:', e)
  }
  try {
    if (!(await checkForUpdate())) return
    const info = useAppUpdater().updateInfo.value
    if (!info) return
    if (info.forceUpdate && hooks.forceUpdate) {
      hooks.forceUpdate(info, downloadAndInstall)
      return
    }
    inAppBanner.show({
      type: 'info',
      title: `${t('settings.updateAvailable')} v${info.version}`,
      message: t('settings.updateGoSettings'),
      duration: 8_000,
      persistent: false,
    })
  } catch (e) {
    console.warn('[App] 自动检查更新失败:', e)
  }
}

/** Runs the checks once, `STARTUP_CHECK_DELAY` after the call. */
export function scheduleStartupUpdateChecks(hooks: StartupCheckHooks = {}): () => void {
  const timer = setTimeout(() => void runStartupUpdateChecks(hooks), STARTUP_CHECK_DELAY)
  return () => clearTimeout(timer)
}
