// The worker that holds the browser's realtime socket.
/// <reference lib="webworker" />
import { relaySocket } from './socketRelay'

declare const self: DedicatedWorkerGlobalScope

relaySocket(self, { open: (url) => new WebSocket(url), later: (fn) => void setTimeout(fn, 0) })
