// Shared Vitest set-up: an in-memory IndexedDB for every test file, and no network.
import 'fake-indexeddb/auto'
import net from 'node:net'
import { afterEach } from 'vitest'

// Unit tests talk to fakes only. A connection attempt (happy-dom's fetch, Node's fetch or
// WebSocket, anything over TCP) is refused on the spot, without reaching the network, and fails
// the test it happened in: a probe or a socket that slipped past the fakes is a fault of the test.
const attempts: string[] = []
const connect = net.Socket.prototype.connect
net.Socket.prototype.connect = function (this: net.Socket, ...args: unknown[]) {
  const first = args[0]
  const opts = (Array.isArray(first) ? first[0] : first) as { host?: string; hostname?: string; port?: number; path?: string } | number | string
  // Local sockets by path (IPC) are no network.
  if (typeof opts === 'string' || (typeof opts === 'object' && opts && opts.path && opts.port == null)) {
    return (connect as (...a: unknown[]) => net.Socket).apply(this, args)
  }
  const where = typeof opts === 'number' ? `port ${opts}` : `${opts?.host ?? opts?.hostname ?? 'localhost'}:${opts?.port}`
  attempts.push(where)
  const refused = Object.assign(new Error(`connect ECONNREFUSED ${where} (unit tests make no network calls)`), { code: 'ECONNREFUSED' })
  process.nextTick(() => this.destroy(refused))
  return this
} as typeof net.Socket.prototype.connect

afterEach(() => {
  const seen = attempts.splice(0)
  if (seen.length) throw new Error(`a unit test reached for the network: ${seen.join(', ')}`)
})
