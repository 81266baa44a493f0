// The realtime feature's door: the one connection, which is also the app's event bus.
export { wsClient, connectionState } from './client'
export { buildSocketUrl } from './socketUrl'
export { isBlacklistedUser, registerBlacklistReader, type BlacklistReader } from './blacklist'
export type { WebSocketClient, WebSocketConnectionState, FrameHandler, ConnectionStatus } from './webSocketClient'
