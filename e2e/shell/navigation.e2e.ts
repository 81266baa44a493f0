/**
 * Where the main frame may go, in the real shell: one table of navigation kinds and what each
 * must do. Our pages load; web, mail and telephone addresses go to the desktop's default handler
 * without the web view sending anything (listeners on another loopback address and another port
 * count every connection); everything else is refused and the app stays as it was (a marker set
 * on the page survives). Frames inside the page still show web pages.
 *
 * The test build's desktop handler writes each address it is handed to VELNOR_TEST_OPEN_LOG
 * instead of launching anything. A refusal has no event of its own, so after each one a mailto:
 * marker is navigated to and awaited: the web view has decided the earlier navigation by then.
 */
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startShell, type Shell } from '../support/webdriver'

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

interface Listener {
  server: Server
  origin: string
  connections: number
  requests: string[]
}

async function listen(host: string): Promise<Listener> {
  const l: Listener = { server: createServer(), origin: '', connections: 0, requests: [] }
  l.server.on('connection', () => l.connections++)
  l.server.on('request', (req, res) => {
    l.requests.push(`${req.method} ${req.url}`)
    res.setHeader('content-type', 'text/html')
    res.end('<p>served</p>')
  })
  await new Promise<void>((ok) => l.server.listen(0, host, ok))
  l.origin = `http://${host}:${(l.server.address() as { port: number }).port}`
  return l
}

type Outcome = 'loads' | 'desktop' | 'refused'

describe('top-frame navigations in the real shell', () => {
  let shell: Shell
  let dir: string
  let log: string
  let other: Listener // another loopback address
  let port: Listener // another port of the loopback address the service uses
  let marker = 0

  const opened = (): string[] => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [])
  async function waitOpened(uri: string, limitMs = 15_000): Promise<void> {
    const end = Date.now() + limitMs
    while (!opened().includes(uri)) {
      if (Date.now() > end) throw new Error(`the desktop handler never got ${uri}; it got ${JSON.stringify(opened())}`)
      await sleep(50)
    }
  }
  const noConnections = () => ({ other: other.connections, port: port.connections })

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velnor-nav-'))
    log = join(dir, 'opened.log')
    other = await listen('127.0.0.2')
    port = await listen('127.0.0.1')
    shell = await startShell({ env: { VELNOR_TEST_OPEN_LOG: log } })
    await shell.until('return document.body.classList.contains("splash-done")')
  })
  afterAll(async () => {
    await shell?.close()
    for (const l of [other, port]) {
      l?.server.closeAllConnections()
      await new Promise((r) => l?.server.close(r))
    }
    rmSync(dir, { recursive: true, force: true })
  })

  // Each row: how the page tries to leave, and what must happen.
  const rows: { kind: string; trigger: () => Promise<unknown>; outcome: Outcome; to?: () => string }[] = [
    {
      kind: 'window.location to another loopback address',
      trigger: () => shell.run(`location.href = ${JSON.stringify(other.origin + '/assign')}`),
      outcome: 'desktop',
      to: () => other.origin + '/assign',
    },
    {
      kind: 'location.replace to https on another port',
      trigger: () => shell.run(`location.replace(${JSON.stringify(port.origin.replace('http:', 'https:') + '/secure')})`),
      outcome: 'desktop',
      to: () => port.origin.replace('http:', 'https:') + '/secure',
    },
    {
      kind: 'form POST to another origin',
      trigger: () =>
        shell.run(`const f = document.createElement('form')
          f.method = 'POST'; f.action = ${JSON.stringify(other.origin + '/form')}
          const i = document.createElement('input'); i.name = 'password'; i.value = 'secret'
          f.appendChild(i); document.body.appendChild(f); f.submit()`),
      outcome: 'desktop',
      to: () => other.origin + '/form',
    },
    {
      kind: 'meta refresh to another origin',
      trigger: () =>
        shell.run(`const m = document.createElement('meta'); m.httpEquiv = 'refresh'
          m.content = ${JSON.stringify('0;url=' + port.origin + '/meta')}; document.head.appendChild(m)`),
      outcome: 'desktop',
      to: () => port.origin + '/meta',
    },
    {
      kind: 'a clicked link',
      trigger: async () => {
        await shell.run(`const a = document.createElement('a'); a.id = 'nav-link'; a.textContent = 'link'
          a.href = ${JSON.stringify(other.origin + '/link')}
          a.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;padding:20px;background:#fff'
          document.body.appendChild(a)`)
        await shell.click('#nav-link')
      },
      outcome: 'desktop',
      to: () => other.origin + '/link',
    },
    {
      kind: 'a link to a new window',
      trigger: async () => {
        await shell.run(`const a = document.getElementById('nav-link'); a.target = '_blank'
          a.href = ${JSON.stringify(port.origin + '/popup')}`)
        await shell.click('#nav-link')
      },
      outcome: 'desktop',
      to: () => port.origin + '/popup',
    },
    { kind: 'mailto', trigger: () => shell.run(`location.href = 'mailto:someone@example.com'`), outcome: 'desktop', to: () => 'mailto:someone@example.com' },
    { kind: 'tel', trigger: () => shell.run(`location.href = 'tel:+8613812345678'`), outcome: 'desktop', to: () => 'tel:+8613812345678' },
    { kind: 'about:blank', trigger: () => shell.run(`location.href = 'about:blank'`), outcome: 'refused' },
    { kind: 'about:srcdoc', trigger: () => shell.run(`location.href = 'about:srcdoc'`), outcome: 'refused' },
    { kind: 'data:', trigger: () => shell.run(`location.href = 'data:text/html,<p>replaced</p>'`), outcome: 'refused' },
    {
      kind: 'blob: of our own origin',
      trigger: () => shell.run(`location.href = URL.createObjectURL(new Blob(['<p>replaced</p>'], { type: 'text/html' }))`),
      outcome: 'refused',
    },
    { kind: 'file:', trigger: () => shell.run(`location.href = 'file:///etc/hostname'`), outcome: 'refused' },
    { kind: 'javascript:', trigger: () => shell.run(`location.href = 'javascript:"replaced"'`), outcome: 'refused' },
    { kind: 'an unknown scheme', trigger: () => shell.run(`location.href = 'velnor-other:open?x=1'`), outcome: 'refused' },
    {
      kind: 'a link to about:blank in a new window',
      trigger: async () => {
        await shell.run(`document.getElementById('nav-link').href = 'about:blank'`)
        await shell.click('#nav-link')
      },
      outcome: 'refused',
    },
    { kind: 'our own page', trigger: () => shell.run(`location.href = '/?nav=1'`), outcome: 'loads' },
  ]

  for (const row of rows) {
    it(`${row.kind}: ${row.outcome}`, async () => {
      const token = `stay-${Math.random()}`
      await shell.until('return document.body.classList.contains("splash-done")')
      await shell.run(`window.__stay = ${JSON.stringify(token)}`)
      const before = opened().length
      const signs: string[] = []
      await row.trigger()

      if (row.outcome === 'loads') {
        await shell.until(`return location.search === '?nav=1' && window.__stay === undefined`)
        expect(await shell.run('return location.origin')).toBe('velnor://localhost')
      } else {
        if (row.outcome === 'desktop') {
          await waitOpened(row.to!())
        } else {
          // A marker sent after the refused navigation: once it reaches the handler, anything the
          // refused one could have caused has too. On a loaded machine the web view may drop a
          // marker that races the refused navigation's own decision; then a later one is sent.
          await shell.call('await invoke("get_bundle_info")') // the web view has sent its decision request
          for (let tries = 1; ; tries++) {
            const sign = `mailto:marker-${++marker}@example.com`
            signs.push(sign)
            await shell.run(`location.href = ${JSON.stringify(sign)}`)
            try {
              await waitOpened(sign, 5_000)
              break
            } catch (e) {
              if (tries === 3) throw e
            }
          }
        }
        expect(await shell.run('return [location.origin, window.__stay]')).toEqual(['velnor://localhost', token])
        const added = opened().slice(before)
        if (row.outcome === 'desktop') expect(added).toEqual([row.to!()])
        else {
          // Only markers reached the handler, never the refused address.
          expect(added.filter((u) => !signs.includes(u))).toEqual([])
          expect(added).toContain(signs[signs.length - 1])
        }
      }
      // Nothing reached the listeners: no request, so no POST body either.
      expect(noConnections()).toEqual({ other: 0, port: 0 })
      // The page still talks to the shell.
      expect(await shell.call('return await invoke("get_bundle_info")')).toBeNull()
    })
  }

  it('frames inside the page still show web pages', async () => {
    const r = await shell.call<string>(`
      const f = document.createElement('iframe')
      const loaded = new Promise((ok) => f.addEventListener('load', ok, { once: true }))
      f.src = arguments[0]
      document.body.appendChild(f)
      await loaded
      f.remove()
      return location.origin`, other.origin + '/frame')
    expect(r).toBe('velnor://localhost')
    expect(other.requests).toEqual(['GET /frame'])
  })
})
