// The realtime connection follows the session: opened once the account is confirmed, closed
// whenever the session ends or is left, reopened after an account switch.
import { onPhase } from '@/core/lifecycle'
import { heldAccessToken } from '@/core/session'
import { wsClient } from './client'

function connectIfSignedIn(): void {
  if (!wsClient.isConnected && heldAccessToken()) void wsClient.connect()
}

onPhase('signedIn', connectIfSignedIn, { order: 10, name: 'realtime connection' })
onPhase('accountSwitched', connectIfSignedIn, { order: 10, name: 'realtime reconnect' })
onPhase('sessionClosing', () => void wsClient.disconnect(), { order: 10, name: 'realtime connection' })
