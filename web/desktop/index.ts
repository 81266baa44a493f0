// The desktop shell client: tray, web-bundle updates and application updates.
export { initTrayService, syncTrayFromSession, disposeTrayService, isTrayServiceReady, trayState, type TrayStatePayload } from './trayService'
export { useBundleUpdater, checkBundleUpdate, downloadAndActivate, updateBundle, rollbackBundle, bundlePlatform, NATIVE_VERSION, type BundleUpdateInfo } from './bundleUpdater'
export { useAppUpdater, checkForUpdate, downloadAndInstall, resetStatus, formatBytes, mobileUpdateTarget, type AppUpdateInfo, type UpdaterStatus } from './appUpdater'
export { runStartupUpdateChecks, scheduleStartupUpdateChecks, STARTUP_CHECK_DELAY } from './startupChecks'
