import { createRouter, createWebHistory } from 'vue-router'
import { routes } from './routes'
import { createAuthGuard, type GuardDeps } from './guard'
import { trackPageView } from '@/core/analytics'
import { registerNavigator } from '@/core/navigation'
import { fetchTextKey, getCachedTextKey } from '@/core/textKey'
import { getToken, isAddAccountAuthMode, useUserStore } from '@/account'

export const guardDeps: GuardDeps = {
  storeToken: () => useUserStore().token,
  storedToken: () => getToken(),
  adoptToken: (token) => {
    useUserStore().token = token
  },
  currentUser: () => useUserStore().user,
  fetchUserInfo: () => useUserStore().fetchUserInfo(),
  logout: () => useUserStore().logout(),
  isAddAccountAuthMode: (query) => isAddAccountAuthMode(query),
  getCachedTextKey,
  fetchTextKey: () => fetchTextKey(),
}

export const router = createRouter({
  history: createWebHistory('/'),
  routes,
})

router.beforeEach(createAuthGuard(guardDeps))
router.afterEach((to) => trackPageView(window.location.origin + to.fullPath))

// The plumbing below the frame (request layer, session roads) navigates through this.
registerNavigator({
  current: () => {
    const r = router.currentRoute.value
    return { name: r.name, path: r.path }
  },
  replace: (to) => router.replace(to),
})

export default router
