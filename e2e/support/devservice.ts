/**
 * A real devservice for one test file.
 *
 *   const svc = await startDevService()            // port 0, temp data folder, --test-hooks, --web <the build's web>
 *   svc.baseUrl                                    // "http://127.0.0.1:<port>" (the web app is served at "/")
 *   svc.apiUrl                                     // baseUrl + "/api/v1"
 *   await svc.api('/auth/login', { method: 'POST', body: {...}, token })   // → { status, body }
 *   await svc.hooks.createUser({ username: 'alice', password: 'abc123' })   // plain password
 *   await svc.hooks.forceStatus('/users/me', 500, { times: 1, method: 'GET', message, errorCode, body, drop })
 *   await svc.hooks.clearForcedStatus()            // all routes (or forceStatus(path, 0) for one)
 *   await svc.hooks.requestCount('/auth/refresh', 'POST')   // → number; resetRequestCounts()
 *   await svc.hooks.lastCode('alice')              // → { code, pendingId, channel, purpose } of the newest sent code
 *   await svc.hooks.setConfig('minPasswordLength', 8)      // public /config value (null removes it)
 *   await svc.hooks.setTextKey('passphrase')       // the key served at /encrypted-text/key
 *   await svc.hooks.setTokenTtl({ accessSeconds: 2 })      // lifetimes of tokens issued afterwards
 *   await svc.hooks.patchUser('alice', { status: 'pending', requiresApproval: true })
 *   await svc.hooks.lastDebugReport()              // → { receivedAt, report } of the newest upload, or null
 *   await svc.hooks.setRegistrationApproval(true)  // new sign-ups start "pending"
 *   await svc.hooks.seed({ password, users: [{ username, nickname }], chats: [{ from, to, texts }] })
 *                                                  // a crowd in one request (see SeedRequest)
 *   svc.logs()                                     // devservice's log so far (codes "sent by e-mail" appear here)
 *   await svc.stop()                               // ends the process and removes the data folder
 *
 * Paths given to `api` and the hooks may omit the "/api/v1" prefix.
 * Needs VELNOR_BUILD (the CMake build folder) and the web build it embeds (or `web: <dir>` / `web: false`).
 */
import { spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, rmSync, existsSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { builtWebDir } from './build'

const repoRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)))

export interface ApiReply {
  status: number
  body: any
  headers: Headers
}

export interface ApiOptions {
  method?: string
  body?: unknown
  token?: string
  headers?: Record<string, string>
}

export interface ForceOptions {
  method?: string
  times?: number
  message?: string
  errorCode?: string
  body?: unknown
  drop?: boolean
}

export interface TestUser {
  username: string
  password: string
  email?: string
  nickname?: string
  phone?: string
  status?: string
  requiresApproval?: boolean
  needsInitialSetup?: boolean
  emailVerified?: boolean
  phoneVerified?: boolean
  settings?: Record<string, unknown>
}

/**
 * Many accounts and chats in one request: every account gets `password` (hashed once) and a
 * signed-in session; a chat is the private conversation of two usernames (made when missing)
 * with `texts` sent by `from` in order, through the service's own send road.
 */
export interface SeedRequest {
  password?: string
  users?: { username: string; nickname?: string }[]
  chats?: { from: string; to: string; texts?: string[] }[]
}

export interface SeedReply {
  users: { id: string; username: string; token: string }[]
  chats: { id: string; from: string; to: string; messageIds: string[] }[]
}

export interface DevService {
  baseUrl: string
  apiUrl: string
  dataDir: string
  process: ChildProcess
  api(path: string, opts?: ApiOptions): Promise<ApiReply>
  logs(): string
  hooks: {
    forceStatus(path: string, status: number, opts?: ForceOptions): Promise<void>
    clearForcedStatus(): Promise<void>
    requestCount(path: string, method?: string): Promise<number>
    resetRequestCounts(): Promise<void>
    lastCode(username?: string, purpose?: string): Promise<{ code: string; pendingId: string; channel: string; purpose: string } | null>
    setConfig(key: string, value: unknown): Promise<void>
    setTextKey(key: string): Promise<void>
    setTokenTtl(ttl: { accessSeconds?: number; refreshSeconds?: number }): Promise<void>
    createUser(user: TestUser): Promise<any>
    patchUser(username: string, fields: Partial<Omit<TestUser, 'username' | 'password'>>): Promise<any>
    setRegistrationApproval(requiresApproval: boolean): Promise<void>
    seed(request: SeedRequest): Promise<SeedReply>
    /** How many realtime sockets the user has open. */
    socketCount(username: string): Promise<number>
    /** Closes each of the user's sockets with `code`; answers how many were closed. */
    closeSockets(username: string, code?: number): Promise<number>
    /** Stops or resumes answering `ping` (for everyone without a username). */
    answerPings(answer: boolean, username?: string): Promise<void>
    /** Pushes one frame to each of the user's sockets; answers how many got it. */
    pushFrame(username: string, frame: Record<string, unknown>): Promise<number>
    /** The newest debug report the panel uploaded, with its arrival time (ms); null before any. */
    lastDebugReport(): Promise<{ receivedAt: number; report: any } | null>
  }
  stop(): Promise<void>
}

export interface StartOptions {
  /** Folder of the web build to serve; false serves none. Default: $VELNOR_WEB_DIST, else the build's own (./build). */
  web?: string | false
  seedDemo?: boolean
  textKey?: string
  /** Reuse a data folder (it is then not removed on stop). */
  dataDir?: string
  extraArgs?: string[]
  /** Listen on this port instead of a free one (the address the web build and the shell call). */
  port?: number
}

export function devserviceBinary(): string {
  const build = process.env.VELNOR_BUILD
  if (!build) throw new Error('VELNOR_BUILD must name the CMake build folder')
  return resolve(repoRoot, build, 'devservice', 'velnor-devservice')
}

function withApiPrefix(path: string): string {
  const p = path.startsWith('/') ? path : `/${path}`
  return p.startsWith('/api/') ? p : `/api/v1${p}`
}

export async function startDevService(opts: StartOptions = {}): Promise<DevService> {
  const bin = devserviceBinary()
  if (!existsSync(bin)) throw new Error(`devservice binary not found: ${bin}`)
  const ownData = !opts.dataDir
  const dataDir = opts.dataDir ?? mkdtempSync(join(tmpdir(), 'velnor-ds-'))
  const args = ['--data', dataDir, '--host', '127.0.0.1', '--port', String(opts.port ?? 0), '--test-hooks']
  // VELNOR_WEB_DIST lets a developer run the suite against their own web build folder.
  const web = opts.web === undefined ? builtWebDir() : opts.web
  if (web) args.push('--web', resolve(repoRoot, web))
  if (opts.seedDemo) args.push('--seed-demo')
  if (opts.textKey) args.push('--text-key', opts.textKey)
  args.push(...(opts.extraArgs ?? []))

  const child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'] })
  let log = ''
  let out = ''
  child.stderr!.on('data', (d) => (log += d.toString()))

  const baseUrl = await new Promise<string>((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error(`devservice did not start:\n${log}`)), 30_000)
    child.stdout!.on('data', (d) => {
      out += d.toString()
      const m = /devservice listening on (http:\/\/\S+)/.exec(out)
      if (m) {
        clearTimeout(timer)
        resolveUrl(m[1])
      }
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`devservice exited with ${code}:\n${log}`))
    })
  })

  async function api(path: string, o: ApiOptions = {}): Promise<ApiReply> {
    const headers: Record<string, string> = { ...(o.headers ?? {}) }
    if (o.body !== undefined) headers['Content-Type'] ??= 'application/json'
    if (o.token) headers.Authorization = `Bearer ${o.token}`
    const res = await fetch(baseUrl + withApiPrefix(path), {
      method: o.method ?? (o.body !== undefined ? 'POST' : 'GET'),
      headers,
      body: o.body === undefined ? undefined : JSON.stringify(o.body),
    })
    const text = await res.text()
    let body: any = text
    try {
      body = JSON.parse(text)
    } catch {
      /* not JSON */
    }
    return { status: res.status, body, headers: res.headers }
  }

  async function hook(path: string, method: string, body?: unknown): Promise<any> {
    const res = await fetch(baseUrl + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json: any = await res.json().catch(() => null)
    if (!res.ok) {
      const err: any = new Error(`test hook ${method} ${path} failed: ${res.status} ${json?.message ?? ''}`)
      err.status = res.status
      throw err
    }
    return json?.data
  }

  return {
    baseUrl,
    apiUrl: `${baseUrl}/api/v1`,
    dataDir,
    process: child,
    api,
    logs: () => log,
    hooks: {
      async forceStatus(path, status, o = {}) {
        await hook('/__test/force-status', 'POST', { path, status, ...o })
      },
      async clearForcedStatus() {
        await hook('/__test/force-status', 'DELETE')
      },
      async requestCount(path, method) {
        const q = new URLSearchParams({ path })
        if (method) q.set('method', method)
        return (await hook(`/__test/requests?${q}`, 'GET')).count as number
      },
      async resetRequestCounts() {
        await hook('/__test/requests', 'DELETE')
      },
      async lastCode(username, purpose) {
        const q = new URLSearchParams()
        if (username) q.set('username', username)
        if (purpose) q.set('purpose', purpose)
        try {
          return await hook(`/__test/last-code?${q}`, 'GET')
        } catch (e: any) {
          if (e.status === 404) return null
          throw e
        }
      },
      async setConfig(key, value) {
        await hook('/__test/config', 'POST', { key, value })
      },
      async setTextKey(key) {
        await hook('/__test/text-key', 'POST', { key })
      },
      async setTokenTtl(ttl) {
        await hook('/__test/token-ttl', 'POST', ttl)
      },
      createUser: (user) => hook('/__test/users', 'POST', user),
      patchUser: (username, fields) => hook(`/__test/users/${encodeURIComponent(username)}`, 'PATCH', fields),
      async setRegistrationApproval(requiresApproval) {
        await hook('/__test/registration', 'POST', { requiresApproval })
      },
      seed: (request) => hook('/__test/seed', 'POST', request),
      async socketCount(username) {
        return Number((await hook(`/__test/ws/sockets?username=${encodeURIComponent(username)}`, 'GET'))?.sockets)
      },
      async closeSockets(username, code = 1000) {
        return Number((await hook('/__test/ws/close', 'POST', { username, code }))?.sockets)
      },
      async answerPings(answer, username) {
        await hook('/__test/ws/pings', 'POST', username ? { answer, username } : { answer })
      },
      async pushFrame(username, frame) {
        return Number((await hook('/__test/ws/push', 'POST', { username, frame }))?.sockets)
      },
      async lastDebugReport() {
        try {
          return await hook('/__test/debug-report', 'GET')
        } catch (e: any) {
          if (e.status === 404) return null
          throw e
        }
      },
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once('exit', r))
        child.kill('SIGTERM')
        const timer = setTimeout(() => child.kill('SIGKILL'), 5_000)
        await exited
        clearTimeout(timer)
      }
      if (ownData) rmSync(dataDir, { recursive: true, force: true })
    },
  }
}

/** Sets a member's role ("owner", "admin" or "member") or presence in a group conversation. */
export async function patchConversationMember(
  svc: DevService,
  conversationId: string,
  username: string,
  fields: { role?: 'owner' | 'admin' | 'member'; active?: boolean },
): Promise<void> {
  const url = `${svc.baseUrl}/__test/conversations/${encodeURIComponent(conversationId)}/members/${encodeURIComponent(username)}`
  const r = await fetch(url, { method: 'PATCH', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(fields) })
  if (!r.ok) throw new Error(`PATCH ${url} → ${r.status} ${await r.text()}`)
}

/**
 * Points the public `sticker` configuration at the devservice's code-host stand-in: pack 1
 * (three faces and a README), pack 2 (two faces) and pack 3 (a folder that does not exist);
 * `defaultEnabledIds` as the configuration gives it ("1" unless told).
 */
export async function setStickerConfig(svc: DevService, defaultEnabledIds?: string | number[]): Promise<unknown> {
  const res = await fetch(`${svc.baseUrl}/__test/sticker-config`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(defaultEnabledIds === undefined ? {} : { defaultEnabledIds }),
  })
  const body: any = await res.json().catch(() => null)
  if (!res.ok) throw new Error(`sticker-config: ${res.status} ${body?.message ?? ''}`)
  return body?.data
}
