// A small loopback WebSocket server for the benches: it sends a backlog of text frames at once, as
// the service sends a ready_for_sync backlog, and counts the acknowledgements the client sends
// back (one per message).
import { createHash } from 'node:crypto'
import { createServer } from 'node:http'

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'

function frame(text) {
  const body = Buffer.from(text)
  const n = body.length
  const head = n < 126 ? Buffer.from([0x81, n]) : n < 65536 ? Buffer.from([0x81, 126, n >> 8, n & 255]) : null
  if (!head) {
    const h = Buffer.alloc(10)
    h[0] = 0x81
    h[1] = 127
    h.writeBigUInt64BE(BigInt(n), 2)
    return Buffer.concat([h, body])
  }
  return Buffer.concat([head, body])
}

/** Reads client frames (always masked) from a stream of chunks; calls onText per text frame. */
function frameReader(onText, onClose) {
  let buf = Buffer.alloc(0)
  return (chunk) => {
    buf = Buffer.concat([buf, chunk])
    for (;;) {
      if (buf.length < 2) return
      const op = buf[0] & 15
      let len = buf[1] & 127
      let at = 2
      if (len === 126) {
        if (buf.length < 4) return
        len = buf.readUInt16BE(2)
        at = 4
      } else if (len === 127) {
        if (buf.length < 10) return
        len = Number(buf.readBigUInt64BE(2))
        at = 10
      }
      if (buf.length < at + 4 + len) return
      const mask = buf.subarray(at, at + 4)
      const data = Buffer.from(buf.subarray(at + 4, at + 4 + len))
      for (let i = 0; i < data.length; i++) data[i] ^= mask[i & 3]
      buf = buf.subarray(at + 4 + len)
      if (op === 1) onText(data.toString())
      else if (op === 8) onClose()
    }
  }
}

/**
 * Listens on host:port (0: any free one, given back as `port`). `frames()` gives the backlog;
 * `acks()` the acknowledgements received since the backlog last went out.
 *
 * By default the backlog goes out on every new connection at once. With `greeting` the server
 * speaks as the service does instead: it greets each connection with that frame, answers pings,
 * sends the backlog when the client says `ready_for_sync` (only while `backlogOnReady`, which
 * `backlogOnReady(flag)` changes) or when `push()` is called (to the newest connection). `request(req, res)` answers plain HTTP requests
 * (by default 404).
 */
export async function startBacklogServer(host, port, frames, { greeting, backlogOnReady = false, request } = {}) {
  let acks = 0
  let sentAt = 0
  let lastAckAt = 0
  let newest = null
  const sockets = new Set()
  const server = createServer(request ?? ((_, res) => res.writeHead(404).end()))
  // The backlog goes out as the service's would: large writes, many frames each.
  const sendBacklog = (socket) => {
    acks = 0
    lastAckAt = 0
    sentAt = Date.now()
    const all = frames().map(frame)
    for (let i = 0; i < all.length; i += 200) socket.write(Buffer.concat(all.slice(i, i + 200)))
  }
  const onText = (socket) => (text) => {
    if (!greeting || text.includes('"message.delivered"')) {
      acks++
      lastAckAt = Date.now()
      return
    }
    if (text.includes('"ping"')) socket.write(frame(JSON.stringify({ timestamp: Date.now(), type: 'pong' })))
    else if (backlogOnReady && text.includes('"ready_for_sync"')) sendBacklog(socket)
  }
  server.on('upgrade', (req, socket) => {
    const key = req.headers['sec-websocket-key']
    const accept = createHash('sha1').update(key + GUID).digest('base64')
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`)
    sockets.add(socket)
    newest = socket
    socket.on('data', frameReader(onText(socket), () => socket.end(Buffer.from([0x88, 0]))))
    socket.on('close', () => sockets.delete(socket))
    socket.on('error', () => {})
    if (greeting) socket.write(frame(greeting()))
    else sendBacklog(socket)
  })
  await new Promise((ok, fail) => {
    server.once('error', fail)
    server.listen(port, host, ok)
  })
  return {
    port: server.address().port,
    acks: () => acks,
    /** When the backlog last began to go out, and when its last acknowledgement came (epoch ms). */
    sentAt: () => sentAt,
    lastAckAt: () => lastAckAt,
    backlogOnReady(flag) {
      backlogOnReady = flag
    },
    /** Sends the backlog on the newest open connection; false when there is none. */
    push() {
      if (!newest || newest.destroyed || !sockets.has(newest)) return false
      sendBacklog(newest)
      return true
    },
    async close() {
      for (const s of sockets) s.destroy()
      await new Promise((r) => server.close(r))
    },
  }
}
