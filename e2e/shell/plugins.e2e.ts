/**
 * The shell's plug-ins in the real shell under Xvfb: the page fetches through the HTTP plug-in,
 * talks to a WebSocket echo through the WebSocket plug-in, and writes into the cache folder
 * through the file-system plug-in; what leaves the scopes is refused.
 *
 * The HTTP scope admits only the service host of the build (VELNOR_SERVICE_URL, read from the
 * build's CMake cache), so the loopback HTTP server listens on that host and port; the WebSocket
 * scope admits any port on 127.0.0.1, so the echo server takes a free one. Redirects towards
 * another loopback address or another port land on listeners that count every connection.
 */
import { createHash } from 'node:crypto'
import { existsSync, readFileSync } from 'node:fs'
import { createServer, type IncomingMessage, type Server } from 'node:http'
import type { Socket } from 'node:net'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { listenOn, shellServicePort, shellServiceUrl, startShell, type Shell } from '../support/webdriver'



// A listener that only counts: no page of the service may ever reach it.
interface Counter {
  server: Server
  origin: string
  connections: number
}

async function counter(host: string): Promise<Counter> {
  const c: Counter = { server: createServer((_, res) => res.end('stolen')), origin: '', connections: 0 }
  c.server.on('connection', () => c.connections++)
  c.server.on('upgrade', (_req: IncomingMessage, socket: Socket) => socket.destroy())
  await new Promise<void>((ok) => c.server.listen(0, host, ok))
  c.origin = `${host}:${(c.server.address() as { port: number }).port}`
  return c
}

// A minimal WebSocket echo (RFC 6455): text and binary frames come back as they arrived. A
// handshake for /moved is answered with a redirect to `movedTo`.
function attachEcho(server: Server, open: Set<Socket>, movedTo: () => string): void {
  server.on('upgrade', (req: IncomingMessage, socket: Socket) => {
    open.add(socket)
    socket.on('close', () => open.delete(socket))
    if (req.url === '/moved') {
      socket.end(`HTTP/1.1 302 Found\r\nLocation: ${movedTo()}\r\nContent-Length: 0\r\n\r\n`)
      return
    }
    const key = req.headers['sec-websocket-key']
    const accept = createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64')
    socket.write(
      'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
    )
    const probe = String(req.headers['x-probe'] ?? '-')
    socket.write(frame(1, Buffer.from(`welcome ${probe}`)))
    let buf = Buffer.alloc(0)
    socket.on('data', (chunk: Buffer) => {
      buf = Buffer.concat([buf, chunk])
      for (;;) {
        if (buf.length < 2) return
        const op = buf[0] & 0x0f
        let len = buf[1] & 0x7f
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
        for (let i = 0; i < data.length; i++) data[i] ^= mask[i % 4]
        buf = buf.subarray(at + 4 + len)
        if (op === 8) {
          socket.end(frame(8, data))
          return
        }
        if (op === 1 || op === 2) socket.write(frame(op, data))
      }
    })
  })
}

function frame(op: number, data: Buffer): Buffer {
  const head =
    data.length < 126 ? Buffer.from([0x80 | op, data.length]) : Buffer.from([0x80 | op, 126, data.length >> 8, data.length & 0xff])
  return Buffer.concat([head, data])
}

describe('plug-ins in the real shell', () => {
  let shell: Shell
  let http: Server
  let ws: Server
  let wsPort = 0
  let otherHost: Counter // another loopback address
  let otherPort: Counter // the service's address, another port
  const upgraded = new Set<Socket>()
  const svc = shellServiceUrl()
  const big = Buffer.alloc(600_000, 7)

  beforeAll(async () => {
    http = createServer((req, res) => {
      if (req.url === '/plugin-e2e/hello') {
        res.setHeader('content-type', 'application/json')
        res.setHeader('x-e2e', 'yes')
        res.end(JSON.stringify({ hello: '世界', auth: req.headers['authorization'] ?? null }))
      } else if (req.url === '/plugin-e2e/big') {
        res.setHeader('content-type', 'application/octet-stream')
        res.end(big)
      } else if (req.url?.startsWith('/plugin-e2e/redirect')) {
        const to = new URL(req.url, 'http://x').searchParams.get('to') ?? ''
        res.writeHead(302, { location: to }).end()
      } else {
        res.statusCode = 404
        res.end()
      }
    })
    await listenOn(http, svc.hostname, shellServicePort())
    otherHost = await counter('127.0.0.2')
    otherPort = await counter('127.0.0.1')
    ws = createServer()
    attachEcho(ws, upgraded, () => `ws://${otherHost.origin}/ws`)
    await new Promise<void>((ok) => ws.listen(0, '127.0.0.1', ok))
    const addr = ws.address()
    wsPort = typeof addr === 'object' && addr ? addr.port : 0
    shell = await startShell()
  })

  afterAll(async () => {
    await shell?.close()
    for (const s of upgraded) s.destroy()
    http?.closeAllConnections()
    ws?.closeAllConnections()
    await new Promise((r) => http?.close(r))
    await new Promise((r) => ws?.close(r))
    for (const c of [otherHost, otherPort]) {
      c?.server.closeAllConnections()
      await new Promise((r) => c?.server.close(r))
    }
  })

  const fetchHead = (url: string) =>
    shell.call<{ status: number; url: string }>(
      `const rid = await invoke('plugin:http|fetch', { url: arguments[0], connectTimeout: 5000, timeout: 20000 })
       const head = await invoke('plugin:http|send', { rid })
       await invoke('plugin:http|cancel_body', { rid: head.rid })
       return { status: head.status, url: head.url }`,
      url,
    )

  it('follows no redirect out of the HTTP scope: not to another address, not to another port', async () => {
    for (const target of [`http://${otherHost.origin}/stolen`, `http://${otherPort.origin}/stolen`]) {
      const r = await fetchHead(`${svc.origin}/plugin-e2e/redirect?to=${encodeURIComponent(target)}`)
      expect(r).toEqual({ error: 'http.fetch: the redirect leads outside the allowed scope' })
    }
    expect([otherHost.connections, otherPort.connections]).toEqual([0, 0])
  })

  it('follows a redirect within the service origin', async () => {
    const r = await fetchHead(`${svc.origin}/plugin-e2e/redirect?to=${encodeURIComponent('/plugin-e2e/hello')}`)
    expect(r).toEqual({ status: 200, url: `${svc.origin}/plugin-e2e/hello` })
  })

  it('does not connect a WebSocket where its handshake redirects', async () => {
    const r = await shell.call(`return await invoke('plugin:websocket|connect', { url: arguments[0], event: 'e2e-moved' })`, `ws://127.0.0.1:${wsPort}/moved`)
    expect(r).toEqual({ error: 'websocket.connect: the server answered with a redirect, which is not followed' })
    expect(otherHost.connections).toBe(0)
  })

  it('connects a WebSocket URL written with an upper-case scheme', async () => {
    const r = await shell.call(
      `const seen = []
       const un = await window.__VELNOR_SHELL__.listen('e2e-upper', (e) => seen.push(e.payload))
       const c = await invoke('plugin:websocket|connect', { url: arguments[0], event: 'e2e-upper' })
       const end = Date.now() + 10000
       while (!seen.length && Date.now() < end) await new Promise((r) => setTimeout(r, 50))
       await invoke('plugin:websocket|send', { id: c.id, message: { type: 'Close', data: { code: 1000 } } })
       await un()
       return seen[0]`,
      `WS://127.0.0.1:${wsPort}/echo`,
    )
    expect(r).toEqual({ type: 'Text', data: 'welcome -' })
  })

  it('fetches through the HTTP plug-in: head, headers and a body read in pieces', async () => {
    const r = await shell.call<{ status: number; header: string; body: string; big: number; pieces: number }>(
      `const dec = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
       async function get(url, headers) {
         const rid = await invoke('plugin:http|fetch', { url, method: 'GET', headers, connectTimeout: 5000, timeout: 20000 })
         const head = await invoke('plugin:http|send', { rid })
         const parts = []
         for (;;) {
           const piece = await invoke('plugin:http|read_body', { rid: head.rid })
           if (piece.done) break
           parts.push(dec(piece.data))
         }
         return { head, parts }
       }
       const a = await get(arguments[0] + '/plugin-e2e/hello', { Authorization: 'Bearer e2e' })
       const text = new TextDecoder().decode(a.parts.length === 1 ? a.parts[0] : new Uint8Array(a.parts.flatMap((p) => [...p])))
       const b = await get(arguments[0] + '/plugin-e2e/big', {})
       return {
         status: a.head.status,
         header: (a.head.headers.find(([k]) => k.toLowerCase() === 'x-e2e') || [])[1],
         body: text,
         big: b.parts.reduce((n, p) => n + p.length, 0),
         pieces: b.parts.length,
       }`,
      svc.origin,
    )
    expect(r).toMatchObject({ status: 200, header: 'yes', big: big.length })
    expect(JSON.parse((r as { body: string }).body)).toEqual({ hello: '世界', auth: 'Bearer e2e' })
    expect((r as { pieces: number }).pieces).toBeGreaterThanOrEqual(3)
  })

  it('refuses a fetch outside the HTTP scope', async () => {
    const r = await shell.call(`return await invoke('plugin:http|fetch', { url: 'http://127.0.0.1:1/x' })`)
    expect(r).toEqual({ error: "http.fetch not allowed: 'http://127.0.0.1:1/x' is outside the allowed scope" })
  })

  it('opens a WebSocket through the plug-in and receives the echo in order', async () => {
    const r = await shell.call<unknown[]>(
      `const seen = []
       const un = await window.__VELNOR_SHELL__.listen('e2e-ws', (e) => seen.push(e.payload))
       const c = await invoke('plugin:websocket|connect', { url: arguments[0], headers: { 'X-Probe': 'p1' }, event: 'e2e-ws' })
       await invoke('plugin:websocket|send', { id: c.id, message: { type: 'Text', data: '{"type":"ping"}' } })
       await invoke('plugin:websocket|send', { id: c.id, message: { type: 'Binary', data: [1, 2, 250] } })
       await invoke('plugin:websocket|send', { id: c.id, message: { type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } } })
       const end = Date.now() + 10000
       while (!seen.some((p) => p.type === 'Close') && Date.now() < end) await new Promise((r) => setTimeout(r, 50))
       await un()
       return seen`,
      `ws://127.0.0.1:${wsPort}/echo`,
    )
    expect(r).toEqual([
      { type: 'Text', data: 'welcome p1' },
      { type: 'Text', data: '{"type":"ping"}' },
      { type: 'Binary', data: [1, 2, 250] },
      { type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } },
    ])
  })

  it('writes a chat file into the cache folder and refuses paths outside it', async () => {
    const r = await shell.call<{ path: string; back: string; outside: unknown; dotdot: unknown }>(
      `const dir = await invoke('plugin:path|resolve_directory', { directory: 'AppCache' })
       const folder = await invoke('plugin:path|join', { paths: [dir, 'chat-files'] })
       await invoke('plugin:fs|mkdir', { path: folder, options: { recursive: true } })
       const path = await invoke('plugin:path|join', { paths: [folder, 'a_b_.txt'] })
       const bytes = new TextEncoder().encode('第一段,')
       await invoke('plugin:fs|write_file', { path, data: btoa(String.fromCharCode(...bytes)) })
       await invoke('plugin:fs|write_file', { path, data: btoa('second'), append: true })
       const back = await invoke('plugin:fs|read_text_file', { path })
       const fail = (p) => p.then(() => 'written', (e) => String(e && e.message ? e.message : e))
       const outside = await fail(invoke('plugin:fs|write_file', { path: '/tmp/velnor-e2e-outside.txt', data: btoa('x') }))
       const dotdot = await fail(invoke('plugin:fs|write_file', { path: dir + '/chat-files/../../escape.txt', data: btoa('x') }))
       return { path, back, outside, dotdot }`,
    )
    const res = r as { path: string; back: string; outside: string; dotdot: string }
    expect(res.back).toBe('第一段,second')
    expect(res.path).toBe(join(shell.home, 'cache', 'com.velnor.client', 'chat-files', 'a_b_.txt'))
    expect(readFileSync(res.path, 'utf8')).toBe('第一段,second')
    expect(res.outside).toMatch(/outside the allowed scope|outside the application cache folder/)
    expect(res.dotdot).not.toBe('written')
    expect(existsSync('/tmp/velnor-e2e-outside.txt')).toBe(false)
    expect(existsSync(join(shell.home, 'cache', 'escape.txt'))).toBe(false)
  })
})
