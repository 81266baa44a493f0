// Call set-up in Chromium with fake media: from pressing "video call" on A (B answering as soon
// as the incoming screen shows) to the call screen saying "connected" on both, beside two bare
// RTCPeerConnections with the same fake media negotiated through the same devservice relay
// (offer, answer and candidates as `webrtc:` frames), in the same run.
//
//   node bench/call-setup.mjs [build-dir] [runs]
//
// Target: the app's set-up at most 2x the bare one (its permission probe and TURN request included).
import { createHash } from 'node:crypto'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { chromium } from 'playwright-core'
import { CHROMIUM_ARGS, median, root } from './support/page-bench.mjs'
import { buildServiceUrl, startDevService, BENCH_PASSWORD } from './support/devservice.mjs'

const buildDir = resolve(root, process.argv[2] ?? 'build-test')
const runs = Number(process.argv[3] ?? process.env.BENCH_RUNS ?? 5)
const url = buildServiceUrl(buildDir)
const webDir = /^VELNOR_WEB_DIST:\w+=(.*)$/m.exec(readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8'))?.[1]?.trim() || join(buildDir, 'web')
const MEDIA_ARGS = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required']
const sha256 = (s) => createHash('sha256').update(s, 'utf8').digest('hex')

const svc = await startDevService(buildDir, url, ['--web', webDir])
const browsers = []

async function person(username) {
  const user = await svc.call('/__test/users', { method: 'POST', body: { username, password: BENCH_PASSWORD, nickname: username } })
  const token = (await svc.call('/api/v1/auth/login', { method: 'POST', body: { username, password: sha256(BENCH_PASSWORD) } })).tokens.accessToken
  return { username, id: String(user.id), token }
}

async function chat(from, to) {
  const c = await svc.call('/api/v1/messages/conversations/private', { method: 'POST', body: { targetUserId: to.id }, token: from.token })
  const id = String(c.conversationId ?? c.id)
  await svc.call('/api/v1/messages/send', { method: 'POST', body: { conversationId: id, content: 'hi', messageType: 'text' }, token: to.token })
  return id
}

async function openPage(terms) {
  const profile = mkdtempSync(join(tmpdir(), 'velnor-bench-call-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_ARGS, ...MEDIA_ARGS],
    viewport: { width: 1280, height: 800 },
    locale: 'zh-CN',
  })
  await context.grantPermissions(['camera', 'microphone'], { origin: svc.baseUrl })
  if (terms) await context.addInitScript((v) => localStorage.setItem('agreed_terms_version', v), terms)
  browsers.push({ context, profile })
  return context.pages()[0] ?? (await context.newPage())
}

// The app: both people signed in through the login page, A in the chat with B.
async function appPage(p, terms) {
  const page = await openPage(terms)
  await page.goto(svc.baseUrl + '/login')
  await page.locator('[data-test=username] input').fill(p.username)
  await page.locator('[data-test=password] input').fill(BENCH_PASSWORD)
  await page.locator('button[data-test=submit]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
  // Each page notes when its call screen first says "connected"; B answers the moment it can.
  await page.evaluate(() => {
    const w = window
    w.__call = { pressed: 0, connected: 0 }
    document.addEventListener('click', (e) => {
      if (e.target instanceof Element && e.target.closest('[data-test=call-type-video]')) w.__call.pressed = Date.now()
    }, true)
    new MutationObserver(() => {
      if (!w.__call.connected && document.querySelector('.call-root[data-status=connected]')) w.__call.connected = Date.now()
      const answer = w.__autoAnswer && document.querySelector('[data-testid=call-answer]')
      if (answer && !answer.dataset.pressed) {
        answer.dataset.pressed = '1'
        answer.click()
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-status'] })
  })
  return page
}

// The bare pair: a page on the service's origin with its own socket and a peer connection.
async function barePage(p) {
  const page = await openPage('')
  await page.goto(svc.baseUrl + '/api/v1/config')
  await page.evaluate(async (token) => {
    const r = await fetch('/api/v1/ws/ticket', { method: 'POST', headers: { Authorization: `Bearer ${token}` } })
    const ticket = (await r.json()).data.ticket
    const ws = new WebSocket(`ws://${location.host}/ws?ticket=${encodeURIComponent(ticket)}`)
    await new Promise((ok, fail) => ((ws.onopen = ok), (ws.onerror = fail)))
    const handlers = []
    ws.onmessage = (e) => {
      const f = JSON.parse(e.data)
      for (const h of handlers) h(f)
    }
    window.__bare = { ws, handlers }
  }, p.token)
  return page
}

/** One bare set-up in the two pages; the milliseconds from the caller's start to both connected. */
async function bareRun(caller, callee, conversationId, from, to) {
  const setUp = (page, role, self, peer) =>
    page.evaluate(
      ({ role, conversationId, peerId }) =>
        new Promise((done) => {
          const { ws, handlers } = window.__bare
          handlers.length = 0
          const send = (type, fields) => ws.send(JSON.stringify({ type, conversationId, targetUserId: peerId, ...fields, timestamp: Date.now() }))
          let pc = null
          let connectedAt = 0
          const pending = []
          const make = async () => {
            const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: true })
            pc = new RTCPeerConnection({ iceServers: [] })
            for (const t of stream.getTracks()) pc.addTrack(t, stream)
            pc.onicecandidate = (ev) => ev.candidate && send('webrtc:ice-candidate', { candidate: ev.candidate.toJSON() })
            pc.onconnectionstatechange = () => {
              if (pc.connectionState === 'connected' && !connectedAt) {
                connectedAt = Date.now()
                done({ connectedAt })
                window.__barePc = { pc, stream }
              }
            }
          }
          const drain = async () => {
            while (pending.length) await pc.addIceCandidate(pending.shift())
          }
          handlers.push(async (f) => {
            const d = f.data ?? {}
            if (f.type === 'webrtc:offer' && role === 'callee') {
              await make()
              await pc.setRemoteDescription(d.offer)
              await pc.setLocalDescription(await pc.createAnswer())
              send('webrtc:answer', { answer: pc.localDescription.toJSON() })
              await drain()
            } else if (f.type === 'webrtc:answer' && role === 'caller') {
              await pc.setRemoteDescription(d.answer)
              await drain()
            } else if (f.type === 'webrtc:ice-candidate') {
              if (pc?.remoteDescription) await pc.addIceCandidate(d.candidate)
              else pending.push(d.candidate)
            }
          })
          if (role === 'caller') {
            window.__bareStart = Date.now()
            void (async () => {
              await make()
              await pc.setLocalDescription(await pc.createOffer())
              send('webrtc:offer', { offer: pc.localDescription.toJSON(), callType: 'video' })
            })()
          }
        }).then((r) => ({ connectedAt: r.connectedAt, start: window.__bareStart ?? 0 })),
      { role, conversationId, peerId: peer.id },
    )
  const calleeDone = setUp(callee, 'callee', to, from)
  await callee.waitForTimeout(50)
  const [a, b] = await Promise.all([setUp(caller, 'caller', from, to), calleeDone])
  for (const page of [caller, callee])
    await page.evaluate(() => {
      window.__barePc.pc.close()
      for (const t of window.__barePc.stream.getTracks()) t.stop()
    })
  return Math.max(a.connectedAt, b.connectedAt) - a.start
}

/** One call through the app; the milliseconds from pressing "video call" to both connected. */
async function appRun(a, b) {
  for (const p of [a, b]) await p.evaluate(() => Object.assign(window.__call, { pressed: 0, connected: 0 }))
  await a.locator('[data-test=more-tools]').click()
  await a.locator('[data-test=tool-call]').click()
  await a.locator('[data-test=call-type-video]').click()
  for (const p of [a, b]) await p.waitForFunction(() => window.__call.connected > 0, null, { timeout: 60_000, polling: 50 })
  const [ca, cb] = await Promise.all([a.evaluate(() => window.__call), b.evaluate(() => window.__call)])
  await a.locator('[data-testid=call-hangup]').click()
  // A call that lasted a second asks for a rating on each side; skipping closes the screen.
  for (const p of [a, b]) {
    await p.waitForFunction(() => !document.querySelector('.call-root') || document.querySelector('[data-testid=call-feedback-skip]'), null, { timeout: 20_000 })
    const skip = p.locator('[data-testid=call-feedback-skip]')
    if (await skip.count()) await skip.click()
    await p.waitForFunction(() => !document.querySelector('.call-root'), null, { timeout: 20_000 })
  }
  return Math.max(ca.connected, cb.connected) - ca.pressed
}

const results = []
try {
  await svc.call('/__test/token-ttl', { method: 'POST', body: { accessSeconds: 24 * 3600, refreshSeconds: 7 * 24 * 3600 } })
  const terms = String((await svc.call('/api/v1/config?keys=termsVersion'))?.termsVersion ?? '')
  const [pa, pb, pc, pd] = [await person('benchcalla'), await person('benchcallb'), await person('benchcallc'), await person('benchcalld')]
  const appChat = await chat(pa, pb)
  const bareChat = await chat(pc, pd)
  const [a, b] = [await appPage(pa, terms), await appPage(pb, terms)]
  await b.evaluate(() => (window.__autoAnswer = true))
  const item = a.locator(`[data-test=conversation-item][data-conversation-id="${appChat}"]`)
  await item.waitFor({ timeout: 20_000 })
  await item.click()
  await a.waitForSelector(`[data-test=chat-page][data-conversation-id="${appChat}"]`)
  const [c, d] = [await barePage(pc), await barePage(pd)]
  // One of each first, unmeasured: the fake devices and the codecs start once per browser.
  await bareRun(c, d, bareChat, pc, pd)
  await appRun(a, b)
  for (let i = 0; i < runs; i++) {
    const bare = await bareRun(c, d, bareChat, pc, pd)
    const app = await appRun(a, b)
    results.push({ app, bare })
    console.log(`run ${i + 1}: app ${app} ms, bare peer connections ${bare} ms, ratio ${(app / bare).toFixed(2)}x`)
  }
} finally {
  for (const { context, profile } of browsers) {
    await context.close().catch(() => {})
    rmSync(profile, { recursive: true, force: true })
  }
  await svc.stop()
}

const ratio = median(results.map((r) => r.app / r.bare))
console.log(
  `call set-up (median of ${results.length}): app ${median(results.map((r) => r.app))} ms, bare ${median(results.map((r) => r.bare))} ms; ${ratio.toFixed(2)}x the bare peer connections (target <= 2)`,
)
console.log(ratio <= 2 ? 'call set-up: target met' : 'call set-up: target missed')
