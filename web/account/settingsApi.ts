// The user's preferences on the service, one record per user, written section by section.
import { isEnvelopeSuccess, silentRequest, type ApiEnvelope } from './request'
import type { UserSettings } from './settingsDefaults'

export interface SettingsReply extends ApiEnvelope<Partial<UserSettings>> {}

export const settingsAPI = {
  async getSettings(): Promise<{ success: boolean; data: Partial<UserSettings>; message?: string }> {
    const reply = await silentRequest<ApiEnvelope<{ settings?: Partial<UserSettings> }>>({ url: '/users/me', method: 'GET' })
    return {
      success: reply?.success ?? isEnvelopeSuccess(reply),
      data: (reply?.data?.settings as Partial<UserSettings>) ?? {},
      message: typeof reply?.message === 'string' ? reply.message : undefined,
    }
  },
  updateSettings(partial: Partial<UserSettings> | Record<string, unknown>): Promise<SettingsReply> {
    return silentRequest<SettingsReply>({ url: '/users/me/settings', method: 'PUT', data: partial })
  },
  updateChatSettings(fields: Record<string, unknown>) {
    return settingsAPI.updateSettings({ chat: fields })
  },
  updateStorageSettings(fields: Record<string, unknown>) {
    return settingsAPI.updateSettings({ storage: fields })
  },
  updateMomentsPrivacySettings(fields: Record<string, unknown>) {
    return settingsAPI.updateSettings({ moments: fields })
  },
  updateNotificationSettings(fields: Record<string, unknown>) {
    return settingsAPI.updateSettings({ notifications: fields })
  },
}
