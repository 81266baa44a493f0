// A small loopback WebSocket server for the benches: on each connection it sends a backlog of text
// frames at once, as the service sends a ready_for_sync backlog, and counts the text frames the
// client sends back (one acknowledgement per message).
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
 * Listens on host:port (0: any free one, given back as `port`). `frames()` gives the backlog for
 * each new connection; `acks()` the acknowledgements received on the newest one.
 */
export async function startBacklogServer(host, port, frames) {
  let acks = 0
  const sockets = new Set()
  const server = createServer((_, res) => res.writeHead(404).end())
  server.on('upgrade', (req, socket) => {
    const key = req.headers['sec-websocket-key']
    const accept = createHash('sha1').update(key + GUID).digest('base64')
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`)
    sockets.add(socket)
    acks = 0
    socket.on('data', frameReader(() => acks++, () => socket.end(Buffer.from([0x88, 0]))))
    socket.on('close', () => sockets.delete(socket))
    socket.on('error', () => {})
    // The backlog goes out as the service's would: large writes, many frames each.
    const all = frames().map(frame)
    for (let i = 0; i < all.length; i += 200) socket.write(Buffer.concat(all.slice(i, i + 200)))
  })
  await new Promise((ok, fail) => {
    server.once('error', fail)
    server.listen(port, host, ok)
  })
  return {
    port: server.address().port,
    acks: () => acks,
    async close() {
      for (const s of sockets) s.destroy()
      await new Promise((r) => server.close(r))
    },
  }
}
