// Starting a call from a conversation or a contact card: the environment check, then the call
// store (whose screen asks for the media permission and places the call).
import { useCallStore } from './callStore'
import { getCallEnvironmentError, type CallKind } from './engine/media'
import { ensureCallPermission } from './permissionGate'

export interface OutgoingCall {
  conversationId: string
  userId: string
  name: string
  avatar: string
  type: 'audio' | 'video'
}

/** Why this environment cannot call, or empty. */
export function callEnvironmentError(kind: CallKind = 'audio'): string {
  return getCallEnvironmentError(kind) ?? ''
}

export async function startOutgoingCall(call: OutgoingCall): Promise<void> {
  const blocked = callEnvironmentError(call.type)
  if (blocked) throw new Error(blocked)
  const store = useCallStore()
  if (store.isCallActive) throw new Error('当前正在通话中')
  store.startCall({ ...call })
}

/**
 * From the chat or a contact card: the permission step, then the call. False when the user was
 * already told why it did not start; a thrown error's text is for the caller to show.
 */
export async function placeCall(call: OutgoingCall): Promise<boolean> {
  const blocked = callEnvironmentError(call.type)
  if (blocked) throw new Error(blocked)
  const gate = await ensureCallPermission(call.type)
  if (!gate.ok) {
    if (gate.error) throw new Error(gate.error)
    return false
  }
  await startOutgoingCall(call)
  return true
}
