// The notification settings form: defaults overlaid with the stored section, and the
// do-not-disturb subtitle.
import { minutesOfDay, normalizeDndSettings } from '@/account'

export interface NotificationForm {
  messageNotification: boolean
  sound: boolean
  vibration: boolean
  preview: boolean
  doNotDisturb: boolean
  doNotDisturbStart: string
  doNotDisturbEnd: string
  groupNotification: boolean
  onlyMentioned: boolean
  [key: string]: unknown
}

export function defaultNotificationForm(): NotificationForm {
  return {
    messageNotification: true,
    sound: true,
    vibration: true,
    preview: true,
    doNotDisturb: false,
    doNotDisturbStart: '22:00',
    doNotDisturbEnd: '08:00',
    groupNotification: true,
    onlyMentioned: false,
  }
}

/** The page's defaults with every stored field over them (fields this page does not show too). */
export function formFromStored(stored: Record<string, unknown> | null | undefined): NotificationForm {
  const form = { ...defaultNotificationForm(), ...(stored ?? {}) } as NotificationForm
  if (!form.doNotDisturbStart) form.doNotDisturbStart = '22:00'
  if (!form.doNotDisturbEnd) form.doNotDisturbEnd = '08:00'
  return form
}

/** What a change saves: the whole section, times normalised. */
export function sectionToSave(form: NotificationForm): Record<string, unknown> {
  return normalizeDndSettings({ ...form })
}

/** [start, end) in minutes; a start after the end runs over midnight; equal bounds are empty. */
export function inDndWindow(minute: number, start: number | null, end: number | null): boolean {
  if (start === null || end === null || start === end) return false
  if (start < end) return minute >= start && minute < end
  return minute >= start || minute < end
}

export function dndSubtitle(
  form: Pick<NotificationForm, 'doNotDisturb' | 'doNotDisturbStart' | 'doNotDisturbEnd'>,
  now: Date,
  t: (key: string, params?: Record<string, unknown>) => string,
): string {
  if (!form.doNotDisturb) return t('notifications.dndDescOff')
  const start = form.doNotDisturbStart || '22:00'
  const end = form.doNotDisturbEnd || '08:00'
  const active = inDndWindow(now.getHours() * 60 + now.getMinutes(), minutesOfDay(start), minutesOfDay(end))
  return t(active ? 'notifications.dndActiveNow' : 'notifications.dndIdleNow', { start, end })
}
