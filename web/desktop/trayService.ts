// Keeps the shell's tray (tooltip, menu texts, unread title) in step with the signed-in account,
// its unread count and the interface language, and brings the window back when the tray asks.
// Syncs are debounced (300 ms, trailing) and skipped when nothing the tray shows has changed.
import { getShellBridge, isDesktopShell, isMobileShell } from '@/platform/host'
import { listenShellEvent } from '@/platform/shellEvents'
import { brandConfig } from '@/core/brand'
import { getLocale, t } from '@/core/i18n'

export const TRAY_SYNC_DEBOUNCE = 300
const MAX_U32 = 4_294_967_295

export interface TrayStatePayload {
  tooltip: string
  statusLine: string | null
  showLabel: string
  quitLabel: string
  unreadTotal: number
}

let windowLabel = 'main'
let initialised = false
let initialising: Promise<void> | null = null
let timer: ReturnType<typeof setTimeout> | null = null
let stopListening: (() => void) | null = null
let lastKey = ''
// What the session last asked the tray to show, kept even before the tray is ready: the user may
// load before the tray's subscription answers, and nothing would ask again.
let latest = { name: '', count: 0 }

async function showWindow(): Promise<void> {
  const bridge = getShellBridge()
  if (!bridge) return
  try {
    await bridge.invoke('tray_show_window', { windowLabel })
  } catch (e) {
    console.warn('[TrayService] tray_show_window failed:', e)
    for (const op of ['show', 'unminimize', 'set_focus']) {
      await bridge.invoke(`plugin:window|${op}`, { label: windowLabel }).catch(() => {})
    }
  }
}

function onTrayAction(payload: unknown): void {
  if (payload === 'show') void showWindow()
}

/**
 * Subscribes to the tray once, inside a desktop shell (Windows, macOS and Linux desktops; not
 * mobile shells, which have no tray). A refused subscription is passed to the caller.
 */
export function initTrayService(): Promise<void> {
  if (!isDesktopShell() || isMobileShell() || initialised) return Promise.resolve()
  if (initialising) return initialising
  initialising = (async () => {
    try {
      windowLabel = 'main'
      stopListening = await listenShellEvent('tray-action', onTrayAction)
      initialised = true
      lastKey = ''
    } finally {
      initialising = null
    }
  })()
  return initialising
}

function unreadOf(count: unknown): number {
  const n = Math.floor(Number(count) || 0)
  return Math.min(MAX_U32, Math.max(0, n))
}

/** The tray state for an account text and a count, in the current language. */
export function trayState(account: string, count: number): TrayStatePayload {
  const app = brandConfig.name
  return {
    tooltip: count > 0 ? t('tray.tooltipWithUnread', { app, account, count }) : t('tray.tooltip', { app, account }),
    statusLine: count > 0 ? t('tray.statusUnread', { account, count }) : account,
    showLabel: t('tray.show'),
    quitLabel: t('tray.quit'),
    unreadTotal: count,
  }
}

async function runSync(accountName: string, count: number): Promise<void> {
  const bridge = getShellBridge()
  if (!initialised || !isDesktopShell() || !bridge) return
  const account = accountName.trim() || t('tray.notLoggedIn')
  const key = [getLocale(), account, count].join('|')
  if (key === lastKey) return
  // Stored before sending: a state whose sending failed is not retried until something changes.
  lastKey = key
  await bridge.invoke('sync_tray_state', { payload: trayState(account, count) })
}

/** Schedules a tray sync 300 ms after the last call, with the last call's arguments. */
export function syncTrayFromSession(accountName?: string | null, unreadCount?: number): void {
  latest = { name: String(accountName ?? ''), count: unreadOf(unreadCount) }
  schedule()
}

/** Syncs what the session last asked for: the root view calls it once the tray is ready. */
export function syncTrayWithLatest(): void {
  schedule()
}

function schedule(): void {
  if (!initialised) return
  if (timer) clearTimeout(timer)
  const { name, count } = latest
  timer = setTimeout(() => {
    timer = null
    runSync(name, count).catch((e) => console.warn('[TrayService] sync failed:', e))
  }, TRAY_SYNC_DEBOUNCE)
}

export function disposeTrayService(): void {
  if (timer) clearTimeout(timer)
  timer = null
  stopListening?.()
  stopListening = null
  initialised = false
  lastKey = ''
  latest = { name: '', count: 0 }
}

export function isTrayServiceReady(): boolean {
  return initialised
}
