// Diagnostics joins the app: the panel answers the sign-in page's request and draws over every
// page while it is open; its code loads the first time it opens.
import { defineAsyncComponent } from 'vue'
import { appEvents } from '@/core/events'
import { registerRootOverlay } from '@/core/overlays'
import { useDebugPanel } from './useDebugPanel'

const panel = useDebugPanel()

appEvents.on('diagnosticsRequested', () => panel.open())
registerRootOverlay({ name: 'diagnostics panel', place: 'end', order: 100, component: defineAsyncComponent(() => import('./components/DebugPanel.vue')), visible: () => panel.visible.value })
