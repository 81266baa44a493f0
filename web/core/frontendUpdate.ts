import { inAppBanner } from './banner'
import { appEvents } from './events'
import { t } from './i18n'

export interface FrontendUpdatedEvent {
  scopes?: unknown
  sha?: unknown
}

let lastShownRelease: string | null = null

/** Handles the realtime `frontend_updated` event: offers a reload once per release id. */
export function handleFrontendUpdated(event: FrontendUpdatedEvent | null | undefined, reload: () => void = () => window.location.reload()): boolean {
  const scopes = event?.scopes
  const concernsApp = !Array.isArray(scopes) || scopes.length === 0 || scopes.includes('app')
  if (!concernsApp) return false
  const release = typeof event?.sha === 'string' && event.sha ? event.sha : 'unknown'
  if (release === lastShownRelease) return false
  lastShownRelease = release
  inAppBanner.show({
    type: 'info',
    title: t('common.frontendUpdateTitle'),
    message: t('common.frontendUpdateMessage'),
    persistent: true,
    duration: 0,
    actions: [
      { key: 'refresh', text: t('common.refresh'), primary: true, handler: reload },
      { key: 'dismiss', text: t('common.later'), handler: () => inAppBanner.hide() },
    ],
  })
  return true
}

let registered = false
/** Listens once for the realtime `frontend_updated` frame on the app event bus. */
export function registerFrontendUpdateWatcher(): void {
  if (registered) return
  registered = true
  appEvents.on('frontendUpdated', (payload) => {
    handleFrontendUpdated(payload)
  })
}

export function resetFrontendUpdateForTests(): void {
  lastShownRelease = null
}
