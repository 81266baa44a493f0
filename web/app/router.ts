import { createRouter, createWebHistory, loadRouteLocation, START_LOCATION } from 'vue-router'
import { routes } from './routes'
import { createAuthGuard, type GuardDeps } from './guard'
import { trackPageView } from '@/core/analytics'
import { registerNavigator } from '@/core/navigation'
import { inAppBanner } from '@/core/banner'
import { translate } from '@/core/i18n'
import { fetchTextKey, getCachedTextKey } from '@/core/textKey'
import { getToken, isAddAccountAuthMode, useUserStore } from '@/account'

export const guardDeps: GuardDeps = {
  storeToken: () => useUserStore().token,
  storedToken: () => getToken(),
  adoptToken: (token) => {
    useUserStore().token = token
  },
  currentUser: () => useUserStore().user,
  fetchUserInfo: (opts) => useUserStore().fetchUserInfo(opts),
  preloadPage: (to) => void loadRouteLocation(to).catch(() => undefined),
  logout: () => useUserStore().logout(),
  isAddAccountAuthMode: (query) => isAddAccountAuthMode(query),
  getCachedTextKey,
  fetchTextKey: () => fetchTextKey(),
  showNetworkTrouble: (on) => {
    if (on) inAppBanner.show({ type: 'network', message: translate('common.toast.networkDisconnected', '网络连接失败，请检查网络设置'), persistent: true })
    else inAppBanner.hide()
  },
  waitToRetry: (attempt) => waitForRetry(attempt),
}

export const GUARD_RETRY_MAX_MS = 15_000

/** Backs off from 1 s to 15 s; the browser coming back online cuts the wait short. */
function waitForRetry(attempt: number): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer)
      window.removeEventListener('online', done)
      resolve()
    }
    const timer = setTimeout(done, Math.min(GUARD_RETRY_MAX_MS, 1_000 * 2 ** attempt))
    window.addEventListener('online', done)
  })
}

export const router = createRouter({
  history: createWebHistory('/'),
  routes,
})

router.beforeEach(createAuthGuard(guardDeps))
router.afterEach((to, from) => {
  // The first navigation's end is a step of the start-up timeline (bench/).
  if (from === START_LOCATION) performance.mark?.('first-route')
  trackPageView(window.location.origin + to.fullPath)
})

// The plumbing below the frame (request layer, session roads) navigates through this.
registerNavigator({
  current: () => {
    const r = router.currentRoute.value
    return { name: r.name, path: r.path, params: r.params }
  },
  replace: (to) => router.replace(to),
})

export default router
