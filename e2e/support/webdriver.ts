// A small WebDriver client over fetch for WebKitWebDriver driving the real shell under Xvfb.
//
//   const shell = await startShell()            // spawns WebKitWebDriver, which starts velnor-app
//   await shell.run('return document.title')    // synchronous script in the page
//   await shell.call('return invoke("get_bundle_info")')  // async script; `invoke` is the bridge's
//   await shell.close()
//
// Each shell gets its own data, cache and config folders, so tests may run side by side.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import type { Server as HttpServer } from 'node:http'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { buildDir, builtServiceUrl } from './build'

export { buildDir, buildSetting } from './build'

/** The service address the shell build calls, and its port. */
export function shellServiceUrl(): URL {
  return new URL(builtServiceUrl())
}
export function shellServicePort(): number {
  const url = shellServiceUrl()
  return Number(url.port || (url.protocol === 'https:' ? 443 : 80))
}

/** Listens on a fixed address; another run may hold it for a moment, so retry a while. */
export async function listenOn(server: HttpServer, host: string, port: number, waitMs = 60_000): Promise<void> {
  const end = Date.now() + waitMs
  for (;;) {
    try {
      await new Promise<void>((ok, fail) => {
        server.once('error', fail)
        server.listen(port, host, () => {
          server.off('error', fail)
          ok()
        })
      })
      return
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== 'EADDRINUSE' || Date.now() > end) throw e
      await sleep(250)
    }
  }
}

export function shellBinary(): string {
  return join(buildDir(), 'shell', 'velnor-app')
}

export async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const s = createServer()
    s.once('error', fail)
    s.listen(0, '127.0.0.1', () => {
      const addr = s.address()
      const port = typeof addr === 'object' && addr ? addr.port : 0
      s.close(() => ok(port))
    })
  })
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
/** Outer limit of a wait for something the shell will do (its start, a page state). */
const UNTIL_LIMIT = 60_000

export interface Rect { x: number; y: number; width: number; height: number }

export class WebDriverError extends Error {
  constructor(public readonly error: string, message: string) {
    super(`${error}: ${message}`)
  }
}

export interface ShellOptions {
  env?: Record<string, string>
  args?: string[]
}

export class Shell {
  constructor(
    private readonly base: string,
    readonly sessionId: string,
    private readonly driver: ChildProcess,
    readonly home: string,
  ) {}

  async request<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.base}/session/${this.sessionId}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = (await res.json()) as { value: T & { error?: string; message?: string } }
    if (!res.ok) throw new WebDriverError(json.value?.error ?? String(res.status), json.value?.message ?? '')
    return json.value
  }

  // Runs a function body in the page and returns its result.
  run<T = unknown>(body: string, ...args: unknown[]): Promise<T> {
    return this.request<T>('POST', '/execute/sync', { script: body, args })
  }

  // Runs an async function body; `invoke(cmd, args)` is the bridge's. Rejections come back as
  // {error: text} so a test can look at refusals.
  call<T = unknown>(body: string, ...args: unknown[]): Promise<T | { error: string }> {
    const script = `const done = arguments[arguments.length - 1];
      const invoke = (c, a) => window.__VELNOR_SHELL__.invoke(c, a);
      (async () => { ${body} })().then((v) => done(v === undefined ? null : v), (e) => done({ error: e instanceof Error ? e.message : String(e) }));`
    return this.request('POST', '/execute/async', { script, args })
  }

  // Clicks the first element matching a CSS selector the way a user does (a real pointer
  // event, so the page gets a user gesture).
  async click(selector: string): Promise<void> {
    const found = await this.request<Record<string, string>>('POST', '/element', { using: 'css selector', value: selector })
    const id = Object.values(found)[0]
    await this.request('POST', `/element/${id}/click`, {})
  }

  // Presses and releases one key through the session's input source, so the page sees trusted
  // key events the way a user's keyboard sends them. WebDriver names special keys by code point
  // (Escape is U+E00C).
  async press(key: string): Promise<void> {
    await this.request('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
    })
    await this.request('DELETE', '/actions')
  }

  rect(): Promise<Rect> {
    return this.request<Rect>('GET', '/window/rect')
  }

  setRect(r: Partial<Rect>): Promise<Rect> {
    return this.request<Rect>('POST', '/window/rect', r)
  }

  // Waits until `body` returns a truthy value in the page. The limit only ends a wait that will
  // never be met; a busy machine may need a good part of it.
  async until<T>(body: string, timeoutMs = UNTIL_LIMIT): Promise<T> {
    const end = Date.now() + timeoutMs
    for (;;) {
      const v = await this.run<T>(body).catch(() => undefined)
      if (v) return v
      if (Date.now() > end) throw new Error(`timed out waiting for: ${body}`)
      await sleep(100)
    }
  }

  // The pid of the shell process the driver started.
  async pid(): Promise<number> {
    const out = execFileSync('pgrep', ['-P', String(this.driver.pid), '-f', 'velnor-app']).toString().trim()
    return Number(out.split('\n')[0])
  }

  async close(): Promise<void> {
    // The shell the driver started: a closed shell must be gone, not left finishing its start-up
    // work (update checks, sign-in) against the next test's service.
    const apps = this.driver.exitCode === null ? appProcesses(this.driver.pid) : []
    await fetch(`${this.base}/session/${this.sessionId}`, { method: 'DELETE' }).catch(() => undefined)
    if (this.driver.exitCode === null) {
      const exited = new Promise((r) => this.driver.once('exit', r))
      this.driver.kill('SIGTERM')
      const timer = setTimeout(() => this.driver.kill('SIGKILL'), 5000)
      await exited
      clearTimeout(timer)
    }
    await endProcesses(apps)
    // The web view's helpers may still be writing their caches for a moment.
    for (let i = 0; i < 20; i++) {
      try {
        rmSync(this.home, { recursive: true, force: true })
        return
      } catch {
        await sleep(100)
      }
    }
  }
}

// The shell processes a driver started (its children running our binary).
function appProcesses(driverPid: number | undefined): number[] {
  if (!driverPid) return []
  try {
    return execFileSync('pgrep', ['-P', String(driverPid), '-f', 'velnor-app'], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean)
      .map(Number)
  } catch {
    return [] // pgrep finds none
  }
}

// Running, neither gone nor a zombie waiting for a parent that may never reap it.
const alive = (pid: number) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    return !/^\d+ \(.*\) [ZX]/s.test(stat)
  } catch {
    return false
  }
}

// Waits for each process to end (the session's close asks it to), then ends a straggler.
async function endProcesses(pids: number[], graceMs = 10_000): Promise<void> {
  const end = Date.now() + graceMs
  let left = pids.filter(alive)
  while (left.length && Date.now() < end) {
    await sleep(50)
    left = left.filter(alive)
  }
  for (const pid of left) {
    try {
      process.kill(pid, 'SIGKILL')
    } catch {
      /* already gone */
    }
  }
  const killed = Date.now() + 5_000
  while (left.some(alive) && Date.now() < killed) await sleep(50)
}

// Per-shell folders: web data, web cache and the application cache.
export function isolatedEnv(home: string): Record<string, string> {
  return {
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    VELNOR_CACHE_ROOT: join(home, 'cache'),
  }
}

export async function startShell(options: ShellOptions = {}): Promise<Shell> {
  const home = mkdtempSync(join(tmpdir(), 'velnor-shell-'))
  const port = await freePort()
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, ...isolatedEnv(home), ...options.env },
  })
  const base = `http://127.0.0.1:${port}`
  const end = Date.now() + UNTIL_LIMIT
  for (;;) {
    const ready = await fetch(`${base}/status`).then((r) => r.ok, () => false)
    if (ready) break
    if (Date.now() > end || driver.exitCode !== null) {
      driver.kill()
      throw new Error('WebKitWebDriver did not start')
    }
    await sleep(50)
  }
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: shellBinary(), args: ['--automation', ...(options.args ?? [])] },
        },
      },
    }),
  })
  const json = (await res.json()) as { value: { sessionId?: string; error?: string; message?: string } }
  if (!res.ok || !json.value.sessionId) {
    driver.kill()
    rmSync(home, { recursive: true, force: true })
    throw new WebDriverError(json.value.error ?? 'session', json.value.message ?? '')
  }
  const shell = new Shell(base, json.value.sessionId, driver, home)
  await shell.until('return document.readyState === "complete" && !!window.__VELNOR_SHELL__')
  return shell
}

/** Signs in through the sign-in form, the way a user does, and waits for the message list. */
export async function signInThroughForm(shell: Shell, user: { username: string; password: string }): Promise<void> {
  await shell.run(`
    const fill = (sel, v) => {
      const el = document.querySelector(sel)
      el.value = v
      el.dispatchEvent(new Event('input', { bubbles: true }))
    }
    fill('[data-test=username] input', ${JSON.stringify(user.username)})
    fill('[data-test=password] input', ${JSON.stringify(user.password)})
    document.querySelector('button[data-test=submit]').click()`)
  await shell.until('return location.pathname.startsWith("/messages")', 30_000)
}
