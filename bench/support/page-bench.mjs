// A bench page of our own in Chromium: builds it with its vite config, serves the build on a
// loopback port, and opens it in a fresh profile until the page publishes `window.__bench`.
import { execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, extname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..')
export const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml' }

/** Builds `bench/<name>/` into `dist-bench/<name>` and serves it; `close()` stops the server. */
export async function servePage(name) {
  const out = join(root, 'dist-bench', name)
  execFileSync('npx', ['vite', 'build', '-c', `bench/${name}/vite.config.ts`], { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] })
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
    const file = resolve(out, `.${path === '/' ? '/index.html' : path}`)
    if (!file.startsWith(out) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { base: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() }
}

/** Opens `url` in a fresh Chromium profile and returns what the page published as `__bench`. */
export async function benchResult(url) {
  const profile = mkdtempSync(join(tmpdir(), 'velnor-bench-'))
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS, viewport: { width: 1280, height: 800 } })
  try {
    const page = context.pages()[0] ?? (await context.newPage())
    await page.goto(url)
    await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 180_000, polling: 100 })
    const r = await page.evaluate(() => window.__bench)
    if (r.error) throw new Error(r.error)
    return r
  } finally {
    await context.close()
    rmSync(profile, { recursive: true, force: true })
  }
}
