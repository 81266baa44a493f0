// The calls feature's door.
export { handleBridgeIncomingCall, handleRealtimeOffer, type CallControls, type ActiveCallInfo, type StartCallOptions } from './incomingCall'
