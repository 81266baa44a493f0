// What the realtime handlers reach outside the message store: the event bus, the user's
// notification settings, the device's attention channels, navigation and the notices and badges
// that other areas own. Parts another area has not built yet are optional; a handler that needs
// one of them still updates the stores and skips only that step.
import type { MessageSender } from '@/models/message'
import type { NotifySettings } from '../store/notify'

export type BusHandler = (payload: unknown) => void

export interface EventBus {
  on(event: string, handler: BusHandler): void
  off(event: string, handler: BusHandler): void
  sendMessage(type: string, fields?: Record<string, unknown>): void
  readonly isConnected: boolean
}

export interface NotificationRequest {
  title: string
  body: string
  icon?: string
  tag: string
  data: { conversationId: string; messageId: string }
}

export interface BannerAction {
  key: string
  label: string
  primary?: boolean
}

export interface BannerRequest {
  type: 'info' | 'warning' | 'success' | 'error'
  title: string
  message: string
  duration?: number
  persistent?: boolean
  actions?: BannerAction[]
  onAction?: (key: string, hide: () => void) => void
}

/** The notices of the notification area. */
export interface NoticePort {
  friendRequest(kind: 'created' | 'accepted' | 'rejected', payload: Record<string, unknown>): void
  groupRequestResult(payload: Record<string, unknown>): void
  enterpriseTransfer(kind: 'accepted' | 'rejected' | 'cancelled' | 'ownership_changed', payload: Record<string, unknown>): void
  enterpriseInvitation(payload: Record<string, unknown>): void
  unified(notice: { title: string; message: string; type: string; priority: string; notificationType: string; route: string }): void
  /** True when the inbox type counts as a service notification. */
  isServiceNotification(type: string): boolean
  serviceNotificationBadge(type: string, notice: Record<string, unknown>, payload: Record<string, unknown>): void
}

export interface BadgePort {
  fetchSummary(opts?: { force?: boolean; minIntervalMs?: number }): void
  patch(partial: Record<string, unknown>): void
  /** Moves one counter by a step, never below 0 (a group's join requests by its group id). */
  adjust(section: string, field: string, delta: number, groupId?: string): void
}

export interface ListenerServices {
  bus: EventBus
  currentUserId(): string | null
  /**
   * The notification section of the user's settings, do-not-disturb read as minutes; given at
   * once where it is held (a backlog asks for every message).
   */
  notifySettings(): (NotifySettings & { sound?: boolean }) | Promise<NotifySettings & { sound?: boolean }>
  minuteOfDay(): number
  documentHidden(): boolean
  /** Desktop shell only: whether its window has focus (null outside the shell). */
  windowFocused(): boolean | null | Promise<boolean | null>
  /** The message sound, ignoring the device's own sound preference, with a vibration pattern. */
  playMessageSound(vibrate: number[]): void
  showNotification(request: NotificationRequest): void
  blinkTitle(): void
  banner(request: BannerRequest): void
  toast(type: 'success' | 'info' | 'warning', text: string, duration?: number): void
  alert(text: string, title: string, confirmText: string): void
  /** Opens an http(s) address in a new window without opener or referrer. */
  openExternal(url: string): void
  navigate(path: string): void
  t(key: string, params?: Record<string, unknown>): string
  /** The sender block of a pushed message, named in the group's context. */
  pushedSender(frame: Record<string, unknown>, groupId: string | undefined): MessageSender
  prefetchMedia(message: Record<string, unknown>): void
  updateConversationDetails(id: string, changes: Record<string, unknown>): void
  removeConversationDetails(id: string): void
  removeGroup(groupId: string): void
  lowerGroupJoinRequests(groupId: string): void
  notices: NoticePort | null
  badge: BadgePort | null
  now(): number
}
