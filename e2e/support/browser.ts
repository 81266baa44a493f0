/**
 * Debian's Chromium through playwright-core, with a fresh profile per launch.
 *
 *   const b = await openBrowser(svc)                 // svc from startDevService()
 *   const page = b.page                              // first tab; b.context.newPage() for more
 *   await page.goto(svc.baseUrl + '/login')
 *   await b.close()                                  // closes Chromium, removes the profile
 *
 * Options: { viewport: {width, height} (default 1280×800), colorScheme: 'light'|'dark',
 *            locale (default 'zh-CN'), userDataDir (reuse a profile, kept on close — for restart
 *            tests: close, then openBrowser(svc, { userDataDir }) again) }.
 *
 * The web build calls the service host it was built for (the test build's VELNOR_SERVICE_URL, a
 * port of its own, see ./build). Every request to that origin is forwarded to `svc`, so the app talks
 * to this test's devservice whatever port it got. `b.requests` records each forwarded API call
 * ({ method, url, headers, postData }) for assertions about what went over the wire.
 *
 * Waiting for "nothing happened" needs a positive sign that the moment has passed, not a sleep:
 * `await replyHandled(page, '/config')` resolves once the page has received a reply to a call
 * whose address holds that text AND every reaction to it that does not wait for something
 * else (promise chains, the render that follows) has run. `firstPageShown(page)` resolves once
 * the router's first navigation has rendered a page.
 */
import { chromium, type BrowserContext, type Page } from 'playwright-core'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
// @ts-ignore plain ES module shared with the web build
import { serviceSettings } from '../../scripts/service-settings.mjs'
import type { DevService } from './devservice'
import { builtServiceUrl } from './build'

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

export interface RecordedRequest {
  method: string
  url: string
  headers: Record<string, string>
  postData: string | null
}

export interface OpenOptions {
  viewport?: { width: number; height: number }
  colorScheme?: 'light' | 'dark'
  locale?: string
  userDataDir?: string
  /** More Chromium switches (fake media devices for calls). */
  extraArgs?: string[]
}

export interface BrowserSession {
  context: BrowserContext
  page: Page
  userDataDir: string
  requests: RecordedRequest[]
  close(): Promise<void>
}

/** The origin the web build was built to call (the build's setting, see ./build). */
export function builtServiceOrigin(): string {
  return serviceSettings(builtServiceUrl()).origin
}

/**
 * Points the page's realtime sockets at `to` where the build names `from` (hosts): the page's own
 * WebSocket, and the address the page hands to the worker that holds its socket.
 */
export async function rerouteSockets(context: BrowserContext, from: string, to: string): Promise<void> {
  await context.addInitScript(
    ([a, b]) => {
      const move = (url: string): string => {
        const u = new URL(url)
        if (u.host === a) u.host = b
        return u.toString()
      }
      const Native = window.WebSocket
      class Forwarded extends Native {
        constructor(url: string | URL, protocols?: string | string[]) {
          super(move(String(url)), protocols)
        }
      }
      window.WebSocket = Forwarded
      const post = Worker.prototype.postMessage as (this: Worker, message: unknown, ...rest: unknown[]) => void
      Worker.prototype.postMessage = function (this: Worker, message: unknown, ...rest: unknown[]) {
        const m = message as { url?: unknown } | null
        if (m && typeof m === 'object' && typeof m.url === 'string' && /^wss?:/.test(m.url)) message = { ...m, url: move(m.url) }
        return post.call(this, message, ...rest)
      } as typeof Worker.prototype.postMessage
    },
    [from, to] as const,
  )
}

// Marks each XMLHttpRequest (the request layer's browser transport) once its reply and everything
// that reacted to it at once have run: a macrotask queued behind the page's own load-end handler.
function markHandledReplies(): void {
  const w = window as unknown as { __velnorHandledReplies?: string[] }
  if (w.__velnorHandledReplies) return
  const handled: string[] = (w.__velnorHandledReplies = [])
  const open = XMLHttpRequest.prototype.open
  const send = XMLHttpRequest.prototype.send
  XMLHttpRequest.prototype.open = function (this: XMLHttpRequest & { __velnorUrl?: string }, ...args: unknown[]) {
    this.__velnorUrl = String(args[1])
    return (open as (...a: unknown[]) => void).apply(this, args)
  } as typeof open
  XMLHttpRequest.prototype.send = function (this: XMLHttpRequest & { __velnorUrl?: string }, body?: Document | XMLHttpRequestBodyInit | null) {
    this.addEventListener('loadend', () => setTimeout(() => handled.push(this.__velnorUrl ?? ''), 0))
    return send.call(this, body)
  }
}

/** Resolves once `count` replies to calls whose address contains `part` have been handled by the page. */
export async function replyHandled(page: Page, part: string, count = 1, timeout = 20_000): Promise<void> {
  await page.waitForFunction(
    ([p, n]) => ((window as unknown as { __velnorHandledReplies?: string[] }).__velnorHandledReplies ?? []).filter((u) => u.includes(p as string)).length >= (n as number),
    [part, count] as const,
    { timeout },
  )
}

/** Resolves once the router's first navigation has rendered a page into the main area. */
export async function firstPageShown(page: Page, timeout = 20_000): Promise<void> {
  await page.waitForFunction(() => !!document.querySelector('#main-content > *'), undefined, { timeout })
}

export async function openBrowser(svc: DevService | null, opts: OpenOptions = {}): Promise<BrowserSession> {
  const ownProfile = !opts.userDataDir
  const userDataDir = opts.userDataDir ?? mkdtempSync(join(tmpdir(), 'velnor-chromium-'))
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_ARGS, ...(opts.extraArgs ?? [])],
    viewport: opts.viewport ?? { width: 1280, height: 800 },
    colorScheme: opts.colorScheme ?? 'light',
    locale: opts.locale ?? 'zh-CN',
  })
  // Waits end on what they wait for; the limit only stops one that never will, and a busy
  // machine may need more than the library's 30 s.
  context.setDefaultTimeout(60_000)
  await context.addInitScript(markHandledReplies)
  const requests: RecordedRequest[] = []

  if (svc) {
    const serviceOrigin = builtServiceOrigin()
    const forward = async (route: import('playwright-core').Route) => {
      const req = route.request()
      const url = new URL(req.url())
      const target = new URL(url.pathname + url.search, svc.baseUrl).toString()
      requests.push({ method: req.method(), url: req.url(), headers: await req.allHeaders(), postData: req.postData() })
      try {
        const response = await route.fetch({ url: target })
        await route.fulfill({ response })
      } catch {
        await route.abort('connectionfailed').catch(() => {})
      }
    }
    if (serviceOrigin !== new URL(svc.baseUrl).origin) {
      await context.route((url) => url.origin === serviceOrigin, forward)
    }
    // Calls to the devservice's own origin are recorded too (an app built with a relative API base).
    await context.route(
      (url) => url.origin === new URL(svc.baseUrl).origin && url.pathname.startsWith('/api/'),
      async (route) => {
        const req = route.request()
        requests.push({ method: req.method(), url: req.url(), headers: await req.allHeaders(), postData: req.postData() })
        await route.continue()
      },
    )
  }

  const page = context.pages()[0] ?? (await context.newPage())
  return {
    context,
    page,
    userDataDir,
    requests,
    async close() {
      await context.close().catch(() => {})
      if (ownProfile) rmSync(userDataDir, { recursive: true, force: true })
    },
  }
}
