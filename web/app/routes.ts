import type { Component } from 'vue'
import type { RouteComponent, RouteRecordRaw } from 'vue-router'
import { loadNamespaces, namespacesOfPage } from '@/core/i18n'

/*
 * Route table. Every route names its page module as a path below web/ ("<folder>/pages/<Page>.vue");
 * the module is loaded on the first visit. A page file that does not exist yet resolves to the
 * shared placeholder page (layouts to the placeholder layout, which still renders child routes),
 * so a feature only adds its page file under the name given here:
 *
 *   account/   sign-in, sign-up, account state and account-security pages
 *   support/   appeal, feedback, reports, customer-service desk and tickets
 *   me/        me tab, settings, profile, help and legal pages, QR codes, export/import
 *   home/      home shell, conversation list, search, inbox and notification pages
 *   contacts/  contacts, friends, contact card, blacklist
 *   groups/    group pages
 *   moments/   moments, articles, discover
 *   media/     avatar, files, history, documents
 *   chat/      conversation page, favourites
 *   calendar/  calendar and attendance
 *   enterprise/ enterprise console and enterprise pages
 *   approvals/ approvals
 *   wallet/    wallet, red packets, number rental
 *   device/    in-app browser
 *   ui/        the kit's showcase page
 *   diagnostics/ the realtime debug page
 *   app/       the frame's own pages (not found)
 */

type Loader = () => Promise<unknown>

/** Page modules keyed by their path below web/ ("home/pages/Home.vue"). */
export function pageModuleMap(found: Record<string, Loader>, ownFolder = 'app'): Record<string, Loader> {
  const out: Record<string, Loader> = {}
  for (const [key, loader] of Object.entries(found)) {
    if (key.startsWith('../')) out[key.slice(3)] = loader
    else if (key.startsWith('./')) out[`${ownFolder}/${key.slice(2)}`] = loader
  }
  return out
}

// Vite names files of this folder "./pages/…" and the others "../<folder>/pages/…".
const pageModules = pageModuleMap(import.meta.glob('../*/pages/*.vue'))

export const PLACEHOLDER_PAGE = 'app/pages/PlaceholderPage.vue'
export const PLACEHOLDER_LAYOUT = 'app/pages/PlaceholderLayout.vue'

export function hasPageModule(module: string, modules: Record<string, Loader> = pageModules): boolean {
  return module in modules
}

/** Loads the catalogue namespaces a page module needs (beyond those the entry carries). */
export type NamespaceLoad = (module: string) => Promise<void>

const loadPageNamespaces: NamespaceLoad = (module) => loadNamespaces(namespacesOfPage(module))

/**
 * The lazy component of a page module, falling back to the shared placeholder. The module's
 * catalogue namespaces load beside it and the component resolves only when both are in, so the
 * page never renders a key whose text is still on the way.
 */
export function page(
  module: string,
  layout = false,
  modules: Record<string, Loader> = pageModules,
  loadTexts: NamespaceLoad = loadPageNamespaces,
): () => Promise<RouteComponent> {
  const target = module in modules ? module : layout ? PLACEHOLDER_LAYOUT : PLACEHOLDER_PAGE
  const loader = modules[target] as () => Promise<{ default: Component } | Component>
  return (async () => {
    const [component] = await Promise.all([loader(), loadTexts(target)])
    return component
  }) as unknown as () => Promise<RouteComponent>
}

type Meta = Record<string, unknown>
type Entry = [name: string, path: string, module: string, meta?: Meta]


const tab = { showTabBar: true }
const csOnly = { showTabBar: false, requireCustomerServiceFeature: true }

const topLevel: Entry[] = [
  ['Login', '/login', 'account/pages/Login.vue', { requiresAuth: false }],
  ['Register', '/register', 'account/pages/Register.vue', { requiresAuth: false }],
  ['ForgotPassword', '/forgot-password', 'account/pages/ForgotPassword.vue', { requiresAuth: false }],
  ['LoginVerification', '/auth/login-verification', 'account/pages/LoginVerification.vue', { requiresAuth: false }],
  ['Appeal', '/appeal', 'support/pages/Appeal.vue', { requiresAuth: false }],
  ['Terms', '/terms', 'me/pages/Terms.vue', { requiresAuth: false }],
  ['PrivacyPolicy', '/privacy-policy', 'me/pages/PrivacyPolicy.vue', { requiresAuth: false }],
  ['PendingApproval', '/pending-approval', 'account/pages/PendingApproval.vue', { requiresAuth: true, pendingApprovalPage: true }],
  ['InitialSetup', '/auth/initial-setup', 'account/pages/InitialSetup.vue', { requiresAuth: true, initialSetupPage: true }],
]

const enterpriseConsole: Entry[] = [
  ['EnterpriseOverviewPage', 'overview', 'enterprise/pages/EnterpriseOverviewPage.vue'],
  ['EnterpriseMembersPage', 'members', 'enterprise/pages/EnterpriseMembersPage.vue'],
  ['EnterpriseDepartmentsPage', 'departments', 'enterprise/pages/EnterpriseDepartmentsPage.vue'],
  ['EnterpriseRanksPage', 'ranks', 'enterprise/pages/EnterpriseRanksPage.vue'],
  ['EnterpriseSettingsPage', 'settings', 'enterprise/pages/EnterpriseSettingsPage.vue'],
  ['EnterpriseSettingsEdit', 'settings/edit/:field', 'enterprise/pages/EnterpriseSettingsEdit.vue'],
  ['EnterpriseSettingsAdvanced', 'settings/advanced', 'enterprise/pages/EnterpriseSettingsAdvanced.vue'],
  ['EnterpriseInviteMember', 'invite-member', 'enterprise/pages/EnterpriseInviteMember.vue'],
  ['EnterpriseSettingsTransferCancel', 'settings/transfer-cancel', 'enterprise/pages/EnterpriseSettingsTransferCancel.vue'],
  ['EnterpriseTransferPage', 'transfer', 'enterprise/pages/EnterpriseTransferPage.vue'],
  ['CancelEnterprise', 'cancel', 'enterprise/pages/CancelEnterprise.vue'],
]

const G = (name: string, path: string): Entry => [name, path, `groups/pages/${name}.vue`]

const homeShell: Entry[] = [
  ['Messages', 'messages', 'home/pages/Messages.vue', tab],
  ['CustomerServiceDesk', 'messages/customer-service', 'support/pages/CustomerServiceDesk.vue', csOnly],
  ['CsTicketDetail', 'cs-tickets/:id', 'support/pages/CsTicketDetail.vue', csOnly],
  ['HelpFeedback', 'help/feedback', 'support/pages/HelpFeedback.vue'],
  ['HelpFeedbackHistory', 'help/feedback-history', 'support/pages/HelpFeedbackHistory.vue'],
  ['HelpReportHistory', 'help/report-history', 'support/pages/HelpReportHistory.vue'],
  ['HelpFeedbackDetail', 'help/feedback/:id', 'support/pages/HelpFeedbackDetail.vue'],
  ['Report', 'report/:id', 'support/pages/Report.vue'],
  ['Help', 'help', 'me/pages/Help.vue'],
  ['HelpGettingStarted', 'help/getting-started', 'me/pages/HelpGettingStarted.vue'],
  ['HelpFAQ', 'help/faq', 'me/pages/HelpFAQ.vue'],
  ['HelpFeatures', 'help/features', 'me/pages/HelpFeatures.vue'],
  ['HelpTerms', 'help/terms', 'me/pages/Terms.vue'],
  ['HelpPrivacyPolicy', 'help/privacy-policy', 'me/pages/PrivacyPolicy.vue'],
  ['BotDeepLink', 'bot/:username', 'me/pages/BotDeepLink.vue'],
  ['Contacts', 'contacts', 'contacts/pages/Contacts.vue', tab],
  ['NewFriends', 'new-friends', 'contacts/pages/NewFriends.vue'],
  ['AddFriend', 'add-friend', 'contacts/pages/AddFriend.vue'],
  ['ContactDetail', 'contact/:id', 'contacts/pages/ContactDetail.vue'],
  ['PrivacyBlacklist', 'privacy/blacklist', 'contacts/pages/PrivacyBlacklist.vue'],
  G('Groups', 'groups'),
  G('GroupRemovals', 'group-removals'),
  G('JoinGroup', 'join-group'),
  G('GroupInviteQRCode', 'group-invite-qrcode/:groupId'),
  G('GroupBlacklist', 'group-blacklist/:groupId'),
  G('GroupJoinRequests', 'group-join-requests'),
  G('GroupCreate', 'group-create'),
  G('GroupDetail', 'group-detail/:id'),
  G('GroupMemberDetail', 'group-member/:groupId/:id'),
  G('GroupAddMember', 'group-add-member/:id'),
  G('GroupRemoveMember', 'group-remove-member/:id'),
  G('GroupEdit', 'group-edit/:id'),
  G('GroupPermissions', 'group-permissions/:id'),
  G('GroupAdmins', 'group-admins/:id'),
  G('GroupMembers', 'group-members/:id'),
  G('GroupInviteLinks', 'group-invite-links/:id'),
  G('GroupRecentActions', 'group-recent-actions/:id'),
  ['ServiceNotifications', 'service-notifications', 'home/pages/ServiceNotifications.vue'],
  ['GroupNotifications', 'group-notifications', 'home/pages/GroupNotifications.vue'],
  ['SystemNotifications', 'system-notifications', 'home/pages/SystemNotifications.vue'],
  ['Notifications', 'notifications', 'home/pages/NotificationSettings.vue'],
  ['SettingsNotification', 'me/notification', 'home/pages/NotificationSettings.vue'],
  ['Search', 'search', 'home/pages/Search.vue'],
  ['ChatSearch', 'chat-search', 'home/pages/ChatSearch.vue'],
  ['Discover', 'discover', 'moments/pages/Discover.vue', tab],
  ['PrivacyMoments', 'privacy/moments', 'moments/pages/PrivacyMoments.vue'],
  ['MyMoments', 'moments/me', 'moments/pages/Moments.vue'],
  ['UserMoments', 'moments/user/:userId', 'moments/pages/Moments.vue'],
  ['Moments', 'moments', 'moments/pages/Moments.vue'],
  ['MomentDetail', 'moments/:id', 'moments/pages/MomentDetail.vue'],
  ['ArticleFeed', 'article-feed', 'moments/pages/ArticleFeed.vue'],
  ['ArticleDetail', 'article/:id', 'moments/pages/ArticleDetail.vue'],
  ['Articles', 'articles', 'moments/pages/Articles.vue'],
  ['MomentsPublishArticle', 'moments/publish-article', 'moments/pages/MomentsPublishArticle.vue'],
  ['ArticlePublish', 'article-feed/publish', 'moments/pages/ArticlePublish.vue'],
  ['Settings', 'me', 'me/pages/Settings.vue', tab],
  ['Profile', 'profile', 'me/pages/Profile.vue'],
  ['ProfileEdit', 'profile/edit/:field', 'me/pages/ProfileEdit.vue'],
  ['Privacy', 'privacy', 'me/pages/Privacy.vue'],
  ['AppSettings', 'app-settings', 'me/pages/AppSettings.vue'],
  ['GeneralSettings', 'me/general', 'me/pages/GeneralSettings.vue'],
  ['SettingsProfile', 'me/profile', 'me/pages/SettingsProfile.vue'],
  ['SettingsLanguage', 'me/language', 'me/pages/SettingsLanguage.vue'],
  ['SettingsPermissions', 'me/permissions', 'me/pages/SettingsPermissions.vue'],
  ['SettingsAbout', 'me/about', 'me/pages/SettingsAbout.vue'],
  ['SettingsTheme', 'me/theme', 'me/pages/SettingsTheme.vue'],
  ['SettingsStorage', 'me/storage', 'me/pages/SettingsStorage.vue'],
  ['PrivacyExport', 'privacy/export', 'me/pages/PrivacyExport.vue'],
  ['PrivacyImport', 'privacy/import', 'me/pages/PrivacyImport.vue'],
  ['Scan', 'scan', 'me/pages/Scan.vue'],
  ['MyQRCodePage', 'my-qrcode', 'me/pages/MyQRCodePage.vue'],
  ['ProfileVerifyEmail', 'profile/edit/email', 'account/pages/ProfileVerifyEmail.vue'],
  ['ProfileVerifyPhone', 'profile/verify-phone', 'account/pages/ProfileVerifyPhone.vue'],
  ['PrivacyPassword', 'privacy/password', 'account/pages/PrivacyPassword.vue'],
  ['PrivacyDevices', 'privacy/devices', 'account/pages/PrivacyDevices.vue'],
  ['DeleteAccount', 'privacy/delete-account', 'account/pages/DeleteAccount.vue'],
  ['SettingsSecurity', 'me/security', 'account/pages/SettingsSecurity.vue'],
  ['ProfileAvatar', 'profile/avatar', 'media/pages/ProfileAvatar.vue'],
  ['Files', 'files', 'media/pages/Files.vue'],
  ['History', 'history', 'media/pages/History.vue'],
  ['Documents', 'documents', 'media/pages/Documents.vue'],
  ['Favorites', 'favorites', 'chat/pages/Favorites.vue'],
  ['Chat', 'chat/:id', 'chat/pages/Chat.vue'],
  ['Calendar', 'calendar', 'calendar/pages/Calendar.vue'],
  ['CalendarNew', 'calendar/new', 'calendar/pages/CalendarForm.vue'],
  ['CalendarEdit', 'calendar/edit/:id', 'calendar/pages/CalendarForm.vue'],
  ['CalendarDetail', 'calendar/detail/:id', 'calendar/pages/CalendarDetail.vue'],
  ['CalendarReminders', 'calendar-reminders', 'calendar/pages/CalendarReminders.vue'],
  ['CheckIn', 'checkIn', 'calendar/pages/CheckIn.vue'],
  ['CheckInRecords', 'checkIn/records', 'calendar/pages/CheckInRecords.vue'],
  ['EnterpriseNotifications', 'enterprise-notifications', 'enterprise/pages/EnterpriseNotifications.vue'],
  ['EnterpriseInvitations', 'enterprise-invitations', 'enterprise/pages/EnterpriseInvitations.vue'],
  ['EnterpriseJoinApplications', 'enterprise-join-applications', 'enterprise/pages/EnterpriseJoinApplications.vue'],
  ['EnterpriseTransferRequests', 'enterprise-transfer-requests', 'enterprise/pages/EnterpriseTransferRequests.vue'],
  ['EnterpriseRemovals', 'enterprise-removals', 'enterprise/pages/EnterpriseRemovals.vue'],
  ['EnterpriseQuits', 'enterprise-quits', 'enterprise/pages/EnterpriseQuits.vue'],
  ['EnterpriseJoin', 'enterprise/join', 'enterprise/pages/EnterpriseJoin.vue'],
  ['EnterpriseCreate', 'enterprise/create', 'enterprise/pages/EnterpriseCreate.vue'],
  ['EnterpriseDetail', 'enterprise/:id', 'enterprise/pages/EnterpriseDetail.vue'],
  ['ApprovalsNew', 'approvals/new', 'approvals/pages/ApprovalsNew.vue'],
  ['ApprovalDetail', 'approval/:id', 'approvals/pages/ApprovalDetail.vue'],
  ['Approvals', 'approvals', 'approvals/pages/Approvals.vue'],
  ['ApprovalsDashboard', 'approvals/dashboard', 'approvals/pages/ApprovalsDashboard.vue'],
  ['ApprovalsPending', 'approvals/pending', 'approvals/pages/ApprovalsPending.vue'],
  ['MyApprovals', 'approvals/my', 'approvals/pages/MyApprovals.vue'],
  ['ApprovalsCc', 'approvals/cc', 'approvals/pages/ApprovalsCc.vue'],
  ['ApprovalNotifications', 'approval-notifications', 'approvals/pages/ApprovalNotifications.vue'],
  ['Wallet', 'wallet', 'wallet/pages/Wallet.vue'],
  ['WalletRecharge', 'wallet/recharge', 'wallet/pages/WalletRecharge.vue'],
  ['WalletWithdraw', 'wallet/withdraw', 'wallet/pages/WalletWithdraw.vue'],
  ['WalletHistory', 'wallet/history', 'wallet/pages/WalletHistory.vue'],
  ['WalletTransactionDetail', 'wallet/transaction/:id', 'wallet/pages/WalletTransactionDetail.vue'],
  ['RedPacketDetail', 'red-packet/:id', 'wallet/pages/RedPacketDetail.vue'],
  ['SmsService', 'sms-service', 'wallet/pages/SmsService.vue'],
  ['SmsApply', 'sms-service/apply', 'wallet/pages/SmsApply.vue'],
  ['SmsPackages', 'sms-service/packages', 'wallet/pages/SmsPackages.vue'],
  ['SmsNumberDetail', 'sms-service/number/:id', 'wallet/pages/SmsNumberDetail.vue'],
  ['SmsMessages', 'sms-service/messages/:id', 'wallet/pages/SmsMessages.vue'],
  ['InAppBrowser', 'browser', 'device/pages/InAppBrowser.vue'],
  ['WebSocketDebug', 'ws-debug', 'diagnostics/pages/WebSocketDebug.vue'],
  ['ComponentTest', 'test', 'ui/pages/ComponentTest.vue'],
]

export const HOME_SHELL_MODULE = 'home/pages/Home.vue'
export const ENTERPRISE_CONSOLE_MODULE = 'enterprise/pages/EnterpriseConsole.vue'
export const NOT_FOUND_MODULE = 'app/pages/NotFound.vue'

/** The route table over a set of page modules (tests pass their own). */
export function buildRoutes(modules: Record<string, Loader> = pageModules): RouteRecordRaw[] {
  const child = ([name, path, module, meta]: Entry): RouteRecordRaw => ({
    path,
    name,
    component: page(module, false, modules),
    meta: { pageModule: module, ...(meta ?? {}) },
  })
  return [
  ...topLevel.map(child),
  {
    path: '/',
    component: page(HOME_SHELL_MODULE, true, modules),
    meta: { requiresAuth: true, pageModule: HOME_SHELL_MODULE },
    children: [
      { path: '', redirect: '/messages' },
      ...homeShell.slice(0, homeShell.findIndex(([n]) => n === 'EnterpriseJoin')).map(child),
      {
        path: 'enterprise',
        component: page(ENTERPRISE_CONSOLE_MODULE, true, modules),
        meta: { requiresAuth: true, pageModule: ENTERPRISE_CONSOLE_MODULE },
        redirect: '/enterprise/overview',
        children: enterpriseConsole.map(child),
      },
      ...homeShell.slice(homeShell.findIndex(([n]) => n === 'EnterpriseJoin')).map(child),
    ],
  },
  { path: '/:pathMatch(.*)*', name: 'NotFound', component: page(NOT_FOUND_MODULE, false, modules), meta: { pageModule: NOT_FOUND_MODULE } },
]
}

export const routes: RouteRecordRaw[] = buildRoutes()
