// The calls feature's door.
export { handleBridgeIncomingCall, handleRealtimeOffer, type CallControls, type ActiveCallInfo, type StartCallOptions } from './incomingCall'
export { useCallStore, type CallInfo } from './callStore'
export { startOutgoingCall, callEnvironmentError, placeCall, type OutgoingCall } from './outgoing'
export {
  checkCallMediaPermissions,
  describeMediaError,
  getCallEnvironmentError,
  getCallPermissionTexts,
  openAppPermissionSettings,
  requestCallMediaPermission,
  requestMacMediaAccess,
} from './engine/media'
export { clearTurnCredentialsCache, getTurnCredentials } from './engine/turn'
