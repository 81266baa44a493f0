// The 10,000-message backlog of the ingest benches, written as the service writes message frames
// (keys in its order), each from its conversation's peer, newest last.
import { request as httpRequest } from 'node:http'

export function makeBacklog(userId, conversations, n) {
  const base = Date.now()
  const seconds = Math.floor(base / 1000).toString(16)
  return Array.from({ length: n }, (_, i) => {
    const c = conversations[i % conversations.length]
    const at = base + i * 10
    return JSON.stringify({
      data: {
        content: `m${i} backlog message ${'x'.repeat(150)}`,
        conversationId: c.conversationId,
        conversationType: 'private',
        id: seconds + i.toString(16).padStart(16, '0'),
        messageType: 'text',
        metadata: { sequence: Math.floor(i / conversations.length) + 2 },
        readBy: [],
        receiverId: userId,
        sender: { avatar: '', id: c.peerId, name: c.peerName, nickname: c.peerName, username: c.peerUsername },
        senderId: c.peerId,
        sequence: Math.floor(i / conversations.length) + 2,
        status: 'sent',
        timestamp: at,
      },
      timestamp: at,
      type: 'message',
    })
  })
}

/** Per conversation, its newest message in a backlog of n: the last frame of its peer. */
export const newestOf = (conversations, n) =>
  conversations.map((c, k) => {
    const i = n - 1 - ((n - 1 - k) % conversations.length)
    return { id: c.conversationId, text: `m${i} `, tailIndex: i - (n - conversations.length) }
  })

/** Passes a request on to devservice unchanged. */
export const toDevService = (target) => (req, res) => {
  const up = httpRequest({ host: target.hostname, port: target.port, method: req.method, path: req.url, headers: { ...req.headers, host: target.host } }, (r) => {
    res.writeHead(r.statusCode, r.headers)
    r.pipe(res)
  })
  up.on('error', () => res.writeHead(502).end())
  req.pipe(up)
}

/** The service's greeting frame, as the backlog server speaks it. */
export const greetingFrame = () =>
  JSON.stringify({ data: { serverTime: Date.now(), socketId: '1', userId: '' }, timestamp: Date.now(), type: 'connected' })
