// The calls feature's part in the app's life: its overlay over every page, incoming offers from
// the realtime connection and the mobile bridge, Back minimising a full-screen call, and a new
// account ending any call of the old one.
import { defineAsyncComponent } from 'vue'
import { onPhase } from '@/core/lifecycle'
import { registerRootOverlay } from '@/core/overlays'
import { nativeBridge } from '@/platform/nativeBridge'
import { wsClient } from '@/realtime'
import { useCallStore } from './callStore'
import { handleBridgeIncomingCall, handleRealtimeOffer, type CallControls } from './incomingCall'

// The call screen's code loads with the first call, not with the app.
registerRootOverlay({
  name: 'call',
  place: 'end',
  order: 10,
  component: defineAsyncComponent(() => import('./components/CallModal.vue')),
  visible: () => useCallStore().isCallActive,
})

export function callControls(): CallControls {
  const store = useCallStore()
  return {
    activeCall: () =>
      store.isCallActive && store.callInfo ? { conversationId: store.callInfo.conversationId, peerId: store.callInfo.userId, minimized: store.isMinimized } : null,
    startCall: (options) => store.startCall(options),
    setCallMinimized: (flag) => store.setMinimized(flag),
    sendRealtime: (type, data) => wsClient.sendMessage(type, { data }),
  }
}

onPhase(
  'rootMounted',
  () => {
    wsClient.on('webrtc:offer', (payload: unknown) => void handleRealtimeOffer(payload as never, callControls()))
    nativeBridge.on('INCOMING_CALL', (payload: unknown) => handleBridgeIncomingCall(payload as never, callControls()))
    window.addEventListener('popstate', () => {
      const store = useCallStore()
      if (!store.isCallActive || store.isMinimized) return
      store.setMinimized(true)
      window.history.replaceState(window.history.state, '', window.location.href)
    })
  },
  { order: 100, name: 'incoming calls' },
)

onPhase('accountChanged', () => useCallStore().endCall(), { order: 95, name: 'call' })
