// The session's window title and tray follow the account's counts: the title shows the message
// count, the tray every pending count that is not muted.
import { notificationManager } from '@/platform/notifications'
import { syncTrayFromSession } from '@/desktop'

let sessionBadge: () => number = () => 0
let titleBadge: () => number = () => 0

const whole = (n: unknown) => Math.max(0, Math.floor(Number(n) || 0))

/** Registers the session badge (tray) and the title badge (defaults to the session badge). */
export function registerSessionBadgeGetter(unmuted: () => number, title: () => number = unmuted): void {
  sessionBadge = unmuted
  titleBadge = title
}

export function syncSessionChrome(accountName: string | null | undefined): void {
  const name = String(accountName ?? '').trim()
  notificationManager.setAccountName(name)
  notificationManager.updateTitleBadge(whole(titleBadge()))
  syncTrayFromSession(name, whole(sessionBadge()))
}

/** A new message while the page is hidden: the title takes the current count and blinks. */
export function blinkSessionTitle(): void {
  notificationManager.updateTitleBadge(whole(titleBadge()))
}
