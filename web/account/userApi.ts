// User operations shared by several pages.
import { callApi, type ApiResult } from './apiResult'

export const userAPI = {
  getContacts(params?: Record<string, unknown>) {
    return callApi({ url: '/users/contacts', method: 'GET', params }, '', '获取联系人列表失败')
  },
  getDepartments() {
    return callApi({ url: '/users/departments', method: 'GET' }, '', '获取小组列表失败')
  },
  getUserInfo(userId: string) {
    return callApi<Record<string, unknown>>({ url: `/users/${encodeURIComponent(userId)}`, method: 'GET' }, '', '获取用户信息失败')
  },
  getUserBasicInfo(userId: string) {
    return callApi<Record<string, unknown>>({ url: `/users/${encodeURIComponent(userId)}/basic`, method: 'GET' }, '', '获取用户基础信息失败')
  },
  updateUserInfo(userId: string, record: Record<string, unknown>) {
    return callApi({ url: `/users/${encodeURIComponent(userId)}`, method: 'PUT', data: record }, '更新用户信息成功', '更新用户信息失败')
  },
  searchUsers(keyword: string, scope = 'all', options: { includeBots?: boolean } = {}) {
    return callApi(
      {
        url: '/users/search',
        method: 'GET',
        params: { q: keyword, keyword, scope, ...(options.includeBots ? { includeBots: 'true' } : {}) },
      },
      '',
      '搜索用户失败',
    )
  },
  getApprovalStatus() {
    return callApi<{ status?: string }>({ url: '/users/approval-status', method: 'GET' }, '', '获取审核状态失败')
  },
  getDevices() {
    return callApi<{ currentDevice?: unknown; otherDevices?: unknown[] }>({ url: '/users/devices', method: 'GET' }, '', '获取设备列表失败')
  },
  async logoutDevice(deviceId: unknown): Promise<ApiResult> {
    if (typeof deviceId !== 'string' || !deviceId) return { success: false, message: '设备ID不能为空' }
    return callApi({ url: `/users/devices/${encodeURIComponent(deviceId)}`, method: 'DELETE' }, '设备已下线', '下线设备失败')
  },
  logoutOtherDevices() {
    return callApi({ url: '/users/devices', method: 'DELETE' }, '所有其他设备已下线', '下线所有其他设备失败')
  },
}

export type UserAPI = typeof userAPI
