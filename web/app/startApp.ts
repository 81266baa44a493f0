// Brings the application up in the entry's fixed order: where tokens live first (lifecycle phase
// "starting") while the start-up texts of the locale arrive, then the application with its store
// container, router, catalogues and directive, mounted at once. The router's first navigation
// (which may load the user) is not awaited: the root view mounts while it runs. The texts the first
// screen does not show load beside it.
import { createApp, type App as VueApp } from 'vue'
import { createPinia } from 'pinia'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'
import { getLocale, i18n, loadLocaleTexts, loadTextsBesideFirstScreen } from '@/core/i18n'
import { runPhase } from '@/core/lifecycle'
import { vLoading } from '@/ui/loadingDirective'
import { getDeviceInfo } from '@/platform/device'
import { isDesktopShell } from '@/platform/host'
import { askUserEarly } from '@/account'
import { router } from './router'
import App from './App.vue'

function opensGuardedPage(): boolean {
  try {
    return router.resolve(router.options.history.location).meta.requiresAuth === true
  } catch {
    return false
  }
}

export async function startApp(mountPoint: string | Element = '#app'): Promise<VueApp> {
  // Steps of the start-up timeline bench/ reads beside the list's painted mark.
  performance.mark?.('app-starting')
  // Every request in the shell carries the device's headers: their bridge round trips go now,
  // beside the texts, not in front of the first request.
  if (isDesktopShell()) void getDeviceInfo().catch(() => undefined)
  // Once the tokens are where they live, a page that will load the held session's user asks for
  // it now, beside the texts and the mount (the guard takes the answer).
  const starting = runPhase('starting', undefined).then(() => {
    if (opensGuardedPage()) askUserEarly()
  })
  await Promise.all([starting, loadLocaleTexts(getLocale())])
  void loadTextsBesideFirstScreen()
  const app = createApp(App)
  const pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  app.use(pinia)
  app.use(router)
  app.use(i18n)
  app.directive('loading', vLoading)
  app.mount(mountPoint)
  performance.mark?.('app-mounted')
  document.body.classList.add('splash-done')
  return app
}
