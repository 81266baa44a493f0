// How the account feature takes part in start-up and session life: it owns the session the
// request layer uses, the signed-in person the kit shows, and the settings it loads and empties.
import { registerCurrentUser } from '@/core/currentUser'
import { onPhase } from '@/core/lifecycle'
import { registerRequestSession } from '@/core/session'
import { getAccountInstallIdHeader } from './installId'
import { initWebAuthMode } from './authStart'
import { useSettingsStore } from './settingsStore'
import { getToken, isAccountListSupported, migrateLegacyTokens, setToken } from './tokens'
import { storeHeldToken, useUserStore } from './userStore'

registerRequestSession({
  accessToken() {
    const stored = getToken()
    if (stored) return stored
    // Storage lost the token while the store still holds it: put it back.
    const held = storeHeldToken()
    if (held) setToken(held)
    return held
  },
  async refresh() {
    const r = await useUserStore().refreshAccessToken()
    if (!r.success) throw new Error(r.message || 'Token刷新失败')
    return r
  },
  clear() {
    useUserStore().clearLocalSession({ resetStores: false })
  },
  headers(url) {
    // Sign-in calls carry no install id: the account is not linked to this install yet.
    if (/^\/?auth\//.test(url) || !isAccountListSupported()) return {}
    return getAccountInstallIdHeader()
  },
})

registerCurrentUser(() => {
  try {
    return useUserStore().user
  } catch {
    return null // no store container yet
  }
})

onPhase('starting', () => initWebAuthMode(), { order: 10, name: 'token storage' })
onPhase('starting', () => migrateLegacyTokens(), { order: 20, name: 'legacy tokens' })
onPhase(
  'rootMounted',
  (ctx) => {
    if (ctx.restoringSession) useUserStore().checkLoginStatus()
  },
  { order: 70, name: 'sign-in check' },
)
onPhase(
  'signedIn',
  () => {
    // Not awaited: the user is usable before the settings arrive.
    void useSettingsStore().loadSettings()
  },
  { order: 40, name: 'settings' },
)
onPhase('accountChanged', () => useSettingsStore().reset(), { order: 70, name: 'settings' })
