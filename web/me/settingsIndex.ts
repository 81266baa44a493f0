// The settings index behind the search on the app-settings page: every setting a user may look
// for, where it lives, and the words that find it.

export interface SettingsIndexEntry {
  key: string
  label: string
  /** The page; absent for the sign-out action. */
  path?: string
  action?: 'logout'
  desc?: string
  /** Fixed keywords (both languages); entries without them read `settings.searchKeywords.<name>`. */
  keywords?: readonly string[]
}

type Row = [key: string, label: string, path: string, desc?: string, keywords?: readonly string[]]

const CATALOGUE_KEYWORDS: Record<string, string> = {
  security: 'security',
  notifications: 'notifications',
  privacy: 'privacy',
  general: 'general',
  help: 'help',
  about: 'about',
  logout: 'logout',
  language: 'language',
  storage: 'storage',
  permissions: 'permissions',
  profile: 'profile',
  password: 'password',
  devices: 'devices',
  'feedback-history': 'feedbackHistory',
}

const ROWS: Row[] = [
  ['security', 'settings.accountAndSecurity', '/me/security'],
  ['notifications', 'settings.notifications', '/notifications'],
  ['privacy', 'settings.privacySecurity', '/privacy'],
  ['general', 'settings.general', '/me/general', 'settings.appearance'],
  ['help', 'settings.helpFeedback', '/help'],
  ['about', 'settings.about', '/me/about'],
  ['language', 'settings.language', '/me/language', 'settings.languageDesc'],
  ['storage', 'settings.storageSpace', '/me/storage', 'settings.storageDesc'],
  ['permissions', 'settings.permissions', '/me/permissions', 'settings.permissionsDesc'],
  ['profile', 'settings.profile', '/profile'],
  ['password', 'settings.changePassword', '/privacy/password'],
  ['devices', 'settings.deviceManagement', '/privacy/devices'],
  ['feedback-history', 'settings.feedbackHistory', '/help/feedback-history'],
  ['profile-avatar', 'profile.avatar', '/profile/avatar', undefined, ['头像', '更换头像', 'avatar', 'photo']],
  ['privacy-blacklist', 'privacy.blacklist', '/privacy/blacklist', 'privacy.blacklistDesc', ['黑名单', '屏蔽', 'blacklist', 'block']],
  ['privacy-moments', 'privacy.momentsPrivacy', '/privacy/moments', 'privacy.momentsPrivacyDesc', ['朋友圈权限', '朋友圈隐私', 'moments', 'privacy']],
  ['privacy-export', 'privacy.exportData', '/privacy/export', 'privacy.exportDataDesc', ['导出数据', '备份', 'export', 'data']],
  ['privacy-import', 'privacy.importData', '/privacy/import', 'privacy.importDataDesc', ['导入数据', '恢复', 'import', 'restore']],
  ['privacy-delete-account', 'privacy.deleteAccount', '/privacy/delete-account', 'privacy.deleteAccountDesc', ['注销账号', '删除账号', 'delete account']],
  ['security-privacy', 'settings.privacySecurity', '/privacy', undefined, ['隐私', '安全', 'privacy', 'security']],
  ['help-getting-started', 'help.gettingStarted', '/help/getting-started', undefined, ['新手', '入门', 'getting started', 'guide']],
  ['help-faq', 'help.faq', '/help/faq', 'help.faqDesc', ['常见问题', '问答', 'faq', 'questions']],
  ['help-features', 'help.features', '/help/features', 'help.featuresDesc', ['功能介绍', '功能', 'features']],
  ['help-feedback', 'help.feedback', '/help/feedback', 'help.feedbackDesc', ['意见反馈', '建议', 'feedback']],
  ['help-terms', 'help.terms', '/help/terms', undefined, ['用户协议', '服务条款', 'terms']],
  ['help-privacy-policy', 'help.privacyPolicy', '/help/privacy-policy', undefined, ['隐私政策', 'privacy policy']],
  ['profile-display-name', 'profile.displayName', '/me/profile', undefined, ['昵称', '名字', 'nickname', 'name']],
  ['profile-signature', 'profile.signature', '/me/profile', undefined, ['签名', '个性签名', 'signature', 'bio']],
  ['general-theme', 'settings.theme', '/me/general', 'settings.appearance', ['主题', '浅色', '深色', '跟随系统', 'theme', 'dark', 'light']],
  ['general-font-size', 'settings.fontSize', '/me/general', 'settings.appearance', ['字体大小', '字号', 'font size']],
  ['general-font-family', 'settings.fontFamily', '/me/general', 'settings.appearance', ['字体', '苹方', '思源', 'font']],
  ['general-enter-to-send', 'settings.enterToSend', '/me/general', 'settings.chat', ['回车发送', '发送', 'enter', 'send']],
  ['general-message-preview', 'settings.messagePreview', '/me/general', 'settings.messagePreviewDesc', ['消息预览', 'preview']],
  ['general-read-status', 'settings.showReadStatus', '/me/general', 'settings.showReadStatusDesc', ['已读', '回执', 'read receipt']],
  ['general-typing-status', 'settings.showTypingStatus', '/me/general', 'settings.showTypingStatusDesc', ['输入状态', '正在输入', 'typing']],
  ['general-mobile-data', 'settings.useMobileData', '/me/general', 'settings.useMobileDataDesc', ['移动数据', '流量', 'mobile data']],
  ['language-timezone', 'language.timezone', '/me/language', undefined, ['时区', '时间', 'timezone', 'time zone', 'GMT', 'UTC']],
  ['notifications-message', 'notifications.messageNotification', '/notifications', 'notifications.messageNotificationDesc', ['消息通知', '通知', 'notification']],
  ['notifications-sound', 'notifications.sound', '/notifications', 'notifications.soundDesc', ['声音', '提示音', 'sound']],
  ['notifications-vibration', 'notifications.vibration', '/notifications', 'notifications.vibrationDesc', ['振动', 'vibration']],
  ['notifications-preview', 'notifications.preview', '/notifications', 'notifications.previewDesc', ['通知预览', 'preview']],
  ['notifications-dnd', 'notifications.dnd', '/notifications', 'notifications.dndDesc', ['免打扰', '勿扰', 'do not disturb', 'dnd']],
  ['notifications-group', 'notifications.groupNotification', '/notifications', 'notifications.groupNotificationDesc', ['群通知', '群消息', 'group']],
  ['notifications-mentioned', 'notifications.onlyMentioned', '/notifications', 'notifications.onlyMentionedDesc', ['提及', '@我', 'mention']],
  ['privacy-who-can-add-me', 'privacy.whoCanAddMe', '/privacy', undefined, ['加我', '好友验证', 'add me', 'friend']],
  ['privacy-moments-time-limit', 'privacy.momentsTimeLimit', '/privacy', undefined, ['朋友圈范围', '三天', 'moments', 'time range']],
  ['privacy-show-email', 'privacy.showEmail', '/privacy', 'privacy.showEmailDesc', ['显示邮箱', 'email']],
  ['privacy-show-phone', 'privacy.showPhone', '/privacy', 'privacy.showPhoneDesc', ['显示手机号', 'phone']],
  ['privacy-search-email', 'privacy.allowSearchByEmail', '/privacy', 'privacy.allowSearchByEmailDesc', ['邮箱搜索', 'search email']],
  ['privacy-search-phone', 'privacy.allowSearchByPhone', '/privacy', 'privacy.allowSearchByPhoneDesc', ['手机号搜索', 'search phone']],
  ['privacy-search-username', 'privacy.allowSearchByUsername', '/privacy', 'privacy.allowSearchByUsernameDesc', ['用户名搜索', 'search username']],
  ['privacy-recommend-contacts', 'privacy.recommendContacts', '/privacy', undefined, ['推荐联系人', '推荐', 'recommend']],
  ['privacy-login-protection', 'privacy.loginProtection', '/privacy', undefined, ['登录保护', '验证', 'login protection']],
  ['privacy-clear-cache', 'privacy.clearCache', '/privacy', 'privacy.clearCacheDesc', ['清除缓存', '缓存', 'clear cache']],
  ['storage-optimize', 'storage.optimizeNow', '/me/storage', undefined, ['优化', '整理', 'optimize']],
  ['storage-clear-all', 'storage.clearAll', '/me/storage', undefined, ['清空缓存', '全部清除', 'clear all']],
  ['storage-clean-type', 'storage.byType', '/me/storage', 'storage.byTypeDesc', ['按类型清理', '类型', 'by type']],
  ['storage-clean-date', 'storage.byDate', '/me/storage', 'storage.byDateDesc', ['按日期清理', '日期', 'by date']],
  ['storage-export-backup', 'storage.exportBackup', '/me/storage', 'storage.exportBackupDesc', ['导出备份', '备份', 'backup', 'export']],
  ['storage-import-backup', 'storage.importBackup', '/me/storage', 'storage.importBackupDesc', ['导入备份', '恢复', 'restore', 'import']],
  ['storage-export-path', 'storage.exportPathSetting', '/me/storage', undefined, ['导出路径', '目录', 'export path', 'folder']],
  ['storage-auto-download-image', 'storage.autoDownloadImage', '/me/storage', 'storage.autoDownloadImageDesc', ['自动下载图片', 'auto download', 'image']],
  ['storage-auto-download-video', 'storage.autoDownloadVideo', '/me/storage', 'storage.autoDownloadVideoDesc', ['自动下载视频', 'auto download', 'video']],
  ['storage-auto-optimize', 'storage.autoOptimize', '/me/storage', 'storage.autoOptimizeDesc', ['自动优化', 'auto optimize']],
  ['storage-retention-days', 'storage.retentionDays', '/me/storage', 'storage.advanced', ['保留天数', 'retention']],
  ['storage-max-per-conv', 'storage.maxPerConv', '/me/storage', 'storage.advanced', ['每个会话上限', '条数', 'max messages']],
  ['storage-capacity-threshold', 'storage.capacityThreshold', '/me/storage', 'storage.advanced', ['容量阈值', '阈值', 'threshold']],
  ['help-contact-email', 'help.contactEmail', '/help', 'help.contactUs', ['邮箱', '联系', 'email', 'contact']],
  ['help-support-phone', 'help.supportPhone', '/help', 'help.contactUs', ['电话', '客服电话', 'phone', 'support']],
  ['help-official-website', 'help.officialWebsite', '/help', 'help.contactUs', ['官网', '网站', 'website']],
  ['help-support-telegram', 'help.supportTelegram', '/help', 'help.contactUs', ['Telegram', '客服', 'support']],
]

/** The 71 entries in index order; the logout entry sits after feedback-history's group. */
export const SETTINGS_INDEX: readonly SettingsIndexEntry[] = (() => {
  const out: SettingsIndexEntry[] = []
  for (const [key, label, path, desc, keywords] of ROWS) {
    out.push({ key, label, path, ...(desc ? { desc } : {}), ...(keywords ? { keywords } : {}) })
    if (key === 'about') out.push({ key: 'logout', label: 'settings.logout', action: 'logout' })
  }
  return out
})()

/** The catalogue name of an entry's keywords, when they come from the catalogue. */
export function keywordCatalogueName(key: string): string | null {
  return CATALOGUE_KEYWORDS[key] ?? null
}

/** Splits a raw keyword text at "|" (kept raw: the catalogue would read "|" as plural forms). */
export function splitKeywords(raw: unknown): string[] {
  return typeof raw === 'string' ? raw.split('|').map((s) => s.trim()).filter(Boolean) : []
}

export interface ResolvedEntry extends SettingsIndexEntry {
  labelText: string
  descText: string
  words: string[]
}

/** The entries whose label, description or keywords contain the trimmed lower-case query. */
export function searchSettings(entries: readonly ResolvedEntry[], query: string): ResolvedEntry[] {
  const q = query.trim().toLowerCase()
  if (!q) return []
  return entries.filter((e) => e.labelText.toLowerCase().includes(q) || e.descText.toLowerCase().includes(q) || e.words.join(' ').toLowerCase().includes(q))
}
