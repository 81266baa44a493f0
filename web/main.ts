// Entry module: brings the application up in a fixed order. Imports evaluate in this order, so
// console capture starts before the catalogues and the router are created.
import './app/startCapture'

import { createApp } from 'vue'
import { createPinia } from 'pinia'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'
import { initAnalytics } from './app/analytics'
import { i18n } from './app/i18n'
import { router } from './app/router'
import App from './app/App.vue'
import { initWebAuthMode, migrateLegacyTokens } from './account/tokens'
import { vLoading } from './ui/loadingDirective'
import { setDialogAppContext } from './ui/dialog'

initAnalytics()

// Feature folders that take part in the root view's start-up provide <folder>/rootHooks.ts,
// which calls registerRootHooks (app/rootHooks.ts); importing them here registers them all.
import.meta.glob(['./*/rootHooks.ts', '!./app/rootHooks.ts'], { eager: true })

async function start(): Promise<void> {
  await initWebAuthMode()
  try {
    migrateLegacyTokens()
  } catch (e) {
    console.error('[start] legacy token migration failed', e)
  }
  const app = createApp(App)
  const pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  app.use(pinia)
  app.use(router)
  app.use(i18n)
  app.directive('loading', vLoading)
  setDialogAppContext(app)
  app.mount('#app')
  document.body.classList.add('splash-done')
}

void start()
