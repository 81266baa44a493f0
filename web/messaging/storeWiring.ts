// The realtime handlers' services (the signed-in user, notification settings, banners, toasts,
// navigation, the badge and notice channels). Loaded when the root view has mounted, which then
// registers the handlers; the first screen does not wait for this code.
import { minutesOfDay, useSettingsStore } from '@/account'
import { inAppBanner } from '@/core/banner'
import { appEvents } from '@/core/events'
import { replaceRoute } from '@/core/navigation'
import { toast } from '@/core/toast'
import { showAlert } from '@/ui/dialog'
import { isDesktopShell } from '@/platform/host'
import { wsClient } from '@/realtime'
import { useConversationStore } from './conversationStore'
import { initWebSocketListeners, provideListenerServices } from './listeners'
import { attentionChannels, badgeChannel, noticeChannel } from './attention'
import { useMessageStore } from './messageStore'
import { prefetchMessageMedia } from './prefetch'
import { toPushedSender } from './records'
import { signedInUser, t } from './storeServices'

export { initWebSocketListeners, useMessageStore }

/** The minutes of a do-not-disturb time, worked out again only when the setting changes (every pushed message asks). */
function lastMinutesOfDay(): (value: unknown) => number | null {
  let held: { value: unknown; minutes: number | null } | null = null
  return (value) => {
    if (!held || held.value !== value) held = { value, minutes: minutesOfDay(value) }
    return held.minutes
  }
}
const dndStart = lastMinutesOfDay()
const dndEnd = lastMinutesOfDay()

provideListenerServices({
  bus: wsClient,
  currentUserId: () => signedInUser()?.id ?? null,
  notifySettings() {
    const n = (useSettingsStore().settings.notifications ?? {}) as Record<string, unknown>
    return {
      messageNotification: n.messageNotification as boolean | undefined,
      groupNotification: n.groupNotification as boolean | undefined,
      onlyMentioned: n.onlyMentioned === true,
      doNotDisturb: n.doNotDisturb === true,
      dndStartMinutes: dndStart(n.doNotDisturbStart),
      dndEndMinutes: dndEnd(n.doNotDisturbEnd),
      sound: n.sound as boolean | undefined,
    }
  },
  minuteOfDay: () => {
    const d = new Date()
    return d.getHours() * 60 + d.getMinutes()
  },
  documentHidden: () => typeof document !== 'undefined' && document.hidden,
  windowFocused: () => (isDesktopShell() ? document.hasFocus() : null),
  ...attentionChannels(),
  banner: (request) =>
    inAppBanner.show({
      type: request.type,
      title: request.title,
      message: request.message,
      duration: request.duration,
      persistent: request.persistent,
      actions: (request.actions ?? []).map((a) => ({
        key: a.key,
        text: a.label,
        primary: a.primary,
        handler: () => request.onAction?.(a.key, () => inAppBanner.hide()),
      })),
    }),
  toast: (type, text, duration) => void toast[type](text, duration),
  alert: (text, title, confirmText) => void showAlert({ message: text, title, confirmButtonText: confirmText, type: 'info' }),
  openExternal: (url) => void window.open(url, '_blank', 'noopener,noreferrer'),
  navigate: (path) => void replaceRoute(path),
  t,
  pushedSender: (frame, groupId) => toPushedSender(frame, groupId),
  prefetchMedia: (message) => void prefetchMessageMedia(message as never),
  updateConversationDetails: (id, changes) => {
    const store = useConversationStore()
    if (store.getConversationById(id)) store.addOrUpdateConversation({ id, ...changes } as never)
  },
  removeConversationDetails: (id) => useConversationStore().removeConversation(id),
  removeGroup: (groupId) => void appEvents.emit('groups:left', { groupId }),
  lowerGroupJoinRequests: (groupId) => void appEvents.emit('groups:joinRequestClosed', { groupId }),
  notices: noticeChannel(),
  badge: badgeChannel(),
  now: () => Date.now(),
})
