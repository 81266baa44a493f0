import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

vi.mock('@/badges/api', () => ({ badgeSummaryAPI: { getSummary: vi.fn().mockResolvedValue({ data: null }), getLinkedSummaries: vi.fn(), getSummaryBatch: vi.fn() } }))
vi.mock('@/core/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))
import { useBadgeSummaryStore } from '@/badges'
import { setLocale } from '@/core/i18n'
import { toast } from '@/core/toast'
import { handleNotice } from './noticeDispatch'
import {
  setNoticeDevice,
  showFeedbackNotification,
  showGroupRequestNotification,
  showModerationNotification,
  showUnifiedNotification,
  type NoticeDevice,
} from './notificationHandler'

const device = {
  settings: vi.fn(() => ({ enabled: true, sound: true, desktop: true, vibrate: true })),
  playSound: vi.fn(),
  vibrate: vi.fn(),
  show: vi.fn(),
  documentHidden: vi.fn(() => false),
} satisfies NoticeDevice

beforeAll(() => void setLocale('zh-CN'))
beforeEach(() => {
  setActivePinia(createPinia())
  useBadgeSummaryStore().reset()
  vi.clearAllMocks()
  device.playSound.mockReset()
  device.settings.mockImplementation(() => ({ enabled: true, sound: true, desktop: true, vibrate: true }))
  device.documentHidden.mockReturnValue(false)
  setNoticeDevice(device)
})

describe('unified notification', () => {
  it.each([
    ['high, visible', 'high', false, { sound: 1, vibrate: 1, show: 1 }],
    ['medium, visible', 'medium', false, { sound: 0, vibrate: 0, show: 0 }],
    ['low, hidden', 'low', true, { sound: 0, vibrate: 0, show: 1 }],
  ] as const)('%s', (_, priority, hidden, calls) => {
    device.documentHidden.mockReturnValue(hidden)
    showUnifiedNotification({ title: 'T', message: 'M', type: 'warning', priority, notificationType: 'moderation', route: '/system-notifications' })
    expect(device.playSound).toHaveBeenCalledTimes(calls.sound)
    expect(device.vibrate).toHaveBeenCalledTimes(calls.vibrate)
    expect(device.show).toHaveBeenCalledTimes(calls.show)
    expect(toast.warning).toHaveBeenCalledWith('M', 5000)
  })

  it('posts the system notification with its data and keeps urgent ones until handled', () => {
    showUnifiedNotification({ title: 'T', message: 'M', notificationType: 'feedback', route: '/help/feedback/1', duration: 3000 })
    expect(device.vibrate).toHaveBeenCalledWith([100, 50, 100])
    expect(device.show).toHaveBeenCalledWith({ title: 'T', body: 'M', icon: '/logo.png', data: { type: 'feedback', route: '/help/feedback/1' }, requireInteraction: true })
    expect(toast.info).toHaveBeenCalledWith('M', 3000)
  })

  it('follows the device settings: no sound, no vibration, no desktop', () => {
    device.settings.mockReturnValue({ enabled: true, sound: false, desktop: false, vibrate: false })
    showUnifiedNotification({ title: 'T', message: 'M' })
    expect(device.playSound).not.toHaveBeenCalled()
    expect(device.vibrate).not.toHaveBeenCalled()
    expect(device.show).not.toHaveBeenCalled()
  })

  it('falls back to the toast alone when the device fails', () => {
    device.playSound.mockImplementation(() => {
      throw new Error('audio')
    })
    expect(() => showUnifiedNotification({ title: 'T', message: 'M', type: 'error' })).not.toThrow()
    expect(toast.error).toHaveBeenCalledWith('M', 5000)
    expect(device.show).not.toHaveBeenCalled()
  })
})

describe('notice family', () => {
  it('a friend request raises the pending count once per notice', () => {
    handleNotice({ notice: 'friendRequest', kind: 'created', payload: { requesterId: 'u1', nickname: '小明' } })
    const store = useBadgeSummaryStore()
    expect(store.summary.contacts.pendingFriendRequests).toBe(1)
    expect(store.summary.contacts.lastActiveAt).toBeTruthy()
    expect(toast.info).toHaveBeenCalledWith('小明 申请添加您为好友', 5000)
    handleNotice({ notice: 'friendRequest', kind: 'accepted', payload: { targetUserId: 'u1' } })
    handleNotice({ notice: 'friendRequest', kind: 'accepted', payload: { targetUserId: 'u2' } })
    expect(store.summary.contacts.pendingFriendRequests).toBe(0)
  })

  it('a group request result of "approved" shows the approved notice without changing counts', () => {
    const store = useBadgeSummaryStore()
    store.patch({ groups: { pendingJoinRequests: 2, byGroupId: { g: 2 } } })
    handleNotice({ notice: 'groupRequestResult', payload: { groupId: 'g', groupName: '读书会', result: 'approved' } })
    expect(toast.success).toHaveBeenCalledWith('你加入 读书会 的申请已通过', 5000)
    expect(device.show).not.toHaveBeenCalled()
    expect(store.summary.groups).toMatchObject({ pendingJoinRequests: 2, byGroupId: { g: 2 } })
    showGroupRequestNotification('result', { groupId: 'g', result: 'pending' })
    expect(toast.success).toHaveBeenCalledTimes(1)
    expect(toast.warning).not.toHaveBeenCalled()
  })

  it('a group request approval lowers the group counts, never below 0', () => {
    const store = useBadgeSummaryStore()
    store.patch({ groups: { pendingJoinRequests: 1, byGroupId: { g: 1 } } })
    showGroupRequestNotification('approved', { groupId: 'g', groupName: 'G' })
    showGroupRequestNotification('approved', { groupId: 'g', groupName: 'G' })
    expect(store.summary.groups).toMatchObject({ pendingJoinRequests: 0, byGroupId: { g: 0 } })
  })

  it('a pushed service notice raises its badge once', () => {
    handleNotice({ notice: 'serviceNotification', type: 'wallet.recharge', payload: { notice: { id: 'n' }, payload: {} } })
    expect(useBadgeSummaryStore().summary.system.unreadSystemNotifications).toBe(1)
    expect(toast.info).not.toHaveBeenCalled()
  })

  it('a feedback reply follows only an in-app route', () => {
    showFeedbackNotification({ route: '//evil.example', feedbackId: 'f 1' })
    expect(device.show.mock.calls[0][0].data.route).toBe('/help/feedback/f%201')
    showFeedbackNotification({ route: '/help/feedback/9' })
    expect(device.show.mock.calls[1][0].data.route).toBe('/help/feedback/9')
    showFeedbackNotification({})
    expect(device.show.mock.calls[2][0].data.route).toBe('/help/feedback-history')
  })

  it('a ban is an error notice and raises the system count', () => {
    showModerationNotification({ actionResult: 'ban', banDuration: 0 })
    expect(toast.error).toHaveBeenCalledWith('您的账号因违规行为被执行封禁处理（永久）', 5000)
    expect(useBadgeSummaryStore().summary.system.unreadSystemNotifications).toBe(1)
  })
})
