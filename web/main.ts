// Entry module: brings the application up in a fixed order. Imports evaluate in this order, so
// console capture starts before the catalogues and the router are created.
import './app/startCapture'

import { createApp } from 'vue'
import { createPinia } from 'pinia'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'
import { initAnalytics } from './core/analytics'
import { i18n } from './core/i18n'
import { runPhase } from './core/lifecycle'
import { router } from './app/router'
import App from './app/App.vue'
import { vLoading } from './ui/loadingDirective'

// Each feature subscribes to the lifecycle from its own <feature>/setup.ts; importing them all
// here, before anything starts, is how a new feature joins without being named anywhere.
import.meta.glob('./*/setup.ts', { eager: true })

initAnalytics()

async function start(): Promise<void> {
  // Where tokens live, and the tokens of older versions (core/lifecycle.ts, phase "starting").
  await runPhase('starting', undefined)
  const app = createApp(App)
  const pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  app.use(pinia)
  app.use(router)
  app.use(i18n)
  app.directive('loading', vLoading)
  app.mount('#app')
  document.body.classList.add('splash-done')
}

void start()
