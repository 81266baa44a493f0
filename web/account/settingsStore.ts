// The user's preferences: loaded after every sign-in, missing values filled from the defaults,
// written back section by section.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { appEvents } from '@/core/events'
import { settingsAPI, type SettingsReply } from './api'
import {
  defaultChatSettings,
  defaultSettings,
  defaultStorageSettings,
  mergeSettings,
  normalizeDndSettings,
  type ChatSettings,
  type StorageSettings,
  type UserSettings,
} from './settingsDefaults'

export * from './settingsDefaults'

/** What the local notification manager keeps of the notifications section. */
export function toLocalNotificationPrefs(section: Record<string, unknown> | undefined) {
  const n = section ?? {}
  return {
    enabled: n.messageNotification !== false,
    sound: n.sound !== false,
    desktop: n.desktop !== false,
    vibrate: n.vibration === true,
  }
}

function applyToNotificationManager(section: Record<string, unknown> | undefined): void {
  // The device's notification manager listens, reloads for the current account and saves these.
  void appEvents.emit('notificationPrefsChanged', toLocalNotificationPrefs(section))
}

export const useSettingsStore = defineStore('settings', () => {
  const settings = ref<UserSettings>(defaultSettings())
  const isLoaded = ref(false)

  const chatSettings = computed<ChatSettings>(() => settings.value.chat ?? defaultChatSettings())
  const storageSettings = computed<StorageSettings>(() => settings.value.storage ?? defaultStorageSettings())

  function reset(): void {
    settings.value = defaultSettings()
    isLoaded.value = false
    try {
      localStorage.removeItem('settings')
    } catch {
      /* best effort */
    }
  }

  async function loadSettings(): Promise<void> {
    try {
      const r = await settingsAPI.getSettings()
      if (!r.success) {
        console.warn('加载设置失败:', r.message)
        return
      }
      if (r.data) {
        const merged = mergeSettings(defaultSettings(), r.data)
        merged.notifications = normalizeDndSettings(merged.notifications)
        settings.value = merged
        applyToNotificationManager(merged.notifications)
        isLoaded.value = true
      }
    } catch (e) {
      console.warn('加载设置失败:', e instanceof Error ? e.message : String(e))
    }
  }

  function takeReply(reply: SettingsReply): void {
    if (reply?.success && reply.data && typeof reply.data === 'object') {
      settings.value = mergeSettings(settings.value, reply.data as Record<string, unknown>)
    }
  }

  async function updateSettings(partial: Partial<UserSettings> | Record<string, unknown>): Promise<SettingsReply> {
    try {
      const reply = await settingsAPI.updateSettings(partial)
      takeReply(reply)
      return reply
    } catch (e) {
      console.warn('[settings] update failed:', e instanceof Error ? e.message : String(e))
      throw e
    }
  }

  function updateChatSettings(fields: Record<string, unknown>) {
    return updateSettings({ chat: fields })
  }

  function updateStorageSettings(fields: Record<string, unknown>) {
    return updateSettings({ storage: fields })
  }

  async function updateNotificationSettings(fields: Record<string, unknown>): Promise<SettingsReply> {
    const reply = await updateSettings({ notifications: normalizeDndSettings(fields) })
    if (reply?.success) applyToNotificationManager(settings.value.notifications)
    return reply
  }

  async function setChatSetting(key: string, value: unknown): Promise<SettingsReply> {
    const reply = await updateChatSettings({ [key]: value })
    if (!reply?.success) throw new Error('update chat settings failed')
    return reply
  }

  function setStorageSetting(key: string, value: unknown) {
    return updateStorageSettings({ [key]: value })
  }

  /** Optimistic: the local value stays even when the service refuses it. */
  async function setStoragePolicy(key: string, value: unknown): Promise<void> {
    settings.value = { ...settings.value, storage: { ...settings.value.storage, [key]: value } }
    try {
      await updateStorageSettings({ [key]: value })
    } catch {
      /* keep the local value */
    }
  }

  function setStoragePolicyNumber(key: string, value: number) {
    return setStoragePolicy(key, value)
  }

  function setStoragePolicyBoolean(key: string, value: boolean) {
    return setStoragePolicy(key, value)
  }

  return {
    settings,
    isLoaded,
    chatSettings,
    storageSettings,
    reset,
    loadSettings,
    updateSettings,
    updateChatSettings,
    updateStorageSettings,
    updateNotificationSettings,
    setChatSetting,
    setStorageSetting,
    setStoragePolicy,
    setStoragePolicyNumber,
    setStoragePolicyBoolean,
  }
})
