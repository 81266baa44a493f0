// How the desktop shell client takes part in start-up: the tray from mount to unmount, the
// update checks three seconds after mount, and the realtime `frontend_updated` frame handed to the
// app's event bus (the root view offers the reload).
import { appEvents } from '@/core/events'
import { onPhase } from '@/core/lifecycle'
import { wsClient } from '@/realtime'
import { disposeTrayService, initTrayService, syncTrayWithLatest } from './trayService'

onPhase(
  'rootMounted',
  (ctx) => {
    if (!ctx.inShell) return
    // The tray's bridge round trips do not hold up the later steps (the first conversations).
    void (async () => {
      try {
        await initTrayService()
        // The session chrome may have asked before the tray was ready (the user loaded first).
        syncTrayWithLatest()
      } catch (e) {
        console.error('[App] 托盘初始化失败:', e)
      }
    })()
  },
  { order: 20, name: 'tray' },
)

onPhase('rootUnmounted', () => disposeTrayService(), { order: 10, name: 'tray' })

let checksScheduled = false
onPhase(
  'rootMounted',
  (ctx) => {
    if (!ctx.inShell || checksScheduled) return
    checksScheduled = true
    // The updaters' code is not part of the first screen: it loads during the checks' delay.
    void import('./startupChecks').then((m) => m.scheduleStartupUpdateChecks())
  },
  { order: 150, name: 'update checks' },
)

wsClient.on('frontend_updated', (payload: { scopes?: unknown; sha?: unknown } | null) => {
  void appEvents.emit('frontendUpdated', { scopes: payload?.scopes, sha: payload?.sha })
})
