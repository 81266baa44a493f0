// Diagnostics joins the app: the panel answers the sign-in page's request and draws over every
// page while it is open.
import { appEvents } from '@/core/events'
import { registerRootOverlay } from '@/core/overlays'
import DebugPanel from './components/DebugPanel.vue'
import { useDebugPanel } from './useDebugPanel'

const panel = useDebugPanel()

appEvents.on('diagnosticsRequested', () => panel.open())
registerRootOverlay({ name: 'diagnostics panel', place: 'end', order: 100, component: DebugPanel, visible: () => panel.visible.value })
