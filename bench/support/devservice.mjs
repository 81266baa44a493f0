// devservice for the benches: started with its test hooks on the address the builds call, and a
// user seeded through those hooks.
import { spawn } from 'node:child_process'
import { createHash } from 'node:crypto'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

/** The service address a CMake build folder was configured with. */
export function buildServiceUrl(buildDir) {
  const cache = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8')
  return new URL(/^VELNOR_SERVICE_URL:STRING=(.*)$/m.exec(cache)?.[1]?.trim() || 'http://127.0.0.1:4100')
}

export async function startDevService(buildDir, url, extraArgs = []) {
  const dataDir = mkdtempSync(join(tmpdir(), 'velnor-bench-ds-'))
  const bin = resolve(buildDir, 'devservice', 'velnor-devservice')
  const child = spawn(bin, ['--data', dataDir, '--host', url.hostname, '--port', url.port, '--test-hooks', ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'] })
  let log = ''
  child.stderr.on('data', (d) => (log += d))
  const baseUrl = await new Promise((ok, fail) => {
    let out = ''
    const timer = setTimeout(() => fail(new Error(`devservice did not start:\n${log}`)), 30_000)
    child.stdout.on('data', (d) => {
      out += d
      const m = /devservice listening on (http:\/\/\S+)/.exec(out)
      if (m) {
        clearTimeout(timer)
        ok(m[1])
      }
    })
    child.once('exit', (code) => fail(new Error(`devservice exited (${code}):\n${log}`)))
  })
  const call = async (path, { method = 'GET', body, token } = {}) => {
    const headers = {}
    if (body !== undefined) headers['Content-Type'] = 'application/json'
    if (token) headers.Authorization = `Bearer ${token}`
    const res = await fetch(baseUrl + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) })
    const json = await res.json().catch(() => null)
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${json?.message ?? ''}`)
    return json?.data
  }
  return {
    baseUrl,
    call,
    pid: child.pid,
    async stop() {
      child.kill('SIGTERM')
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)))
      rmSync(dataDir, { recursive: true, force: true })
    },
  }
}

const sha256 = (s) => createHash('sha256').update(s, 'utf8').digest('hex')
export const BENCH_PASSWORD = 'abc123'

/**
 * A user with `count` private conversations, each holding one message from its peer. Gives the
 * user's id and, per conversation, its id and the peer's id, username and nickname.
 */
export async function seedUserWithConversations(svc, username, count) {
  // Tokens outlive the whole bench, so no start refreshes one.
  await svc.call('/__test/token-ttl', { method: 'POST', body: { accessSeconds: 24 * 3600, refreshSeconds: 7 * 24 * 3600 } })
  const login = async (name) =>
    (await svc.call('/api/v1/auth/login', { method: 'POST', body: { username: name, password: sha256(BENCH_PASSWORD) } })).tokens.accessToken
  const me = await svc.call('/__test/users', { method: 'POST', body: { username, password: BENCH_PASSWORD, nickname: 'Bench' } })
  const conversations = []
  for (let i = 0; i < count; i++) {
    const name = `${username}peer${i}`
    const peer = await svc.call('/__test/users', { method: 'POST', body: { username: name, password: BENCH_PASSWORD, nickname: `Peer ${i}` } })
    const token = await login(name)
    const conv = await svc.call('/api/v1/messages/conversations/private', { method: 'POST', body: { targetUserId: String(me.id) }, token })
    const conversationId = String(conv.conversationId ?? conv.id)
    await svc.call('/api/v1/messages/send', { method: 'POST', body: { conversationId, content: `hello ${i}`, messageType: 'text' }, token })
    conversations.push({ conversationId, peerId: String(peer.id), peerUsername: name, peerName: `Peer ${i}` })
  }
  return { userId: String(me.id), conversations }
}
