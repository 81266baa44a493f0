// Files in the real shell. A 12 MiB upload from the chat goes in three parts whose ETag the page
// reads across origins, and devservice keeps the same bytes. A file message's protected bytes
// (/api/v1/files/<id>, which answer only with the bearer token) stream through the HTTP plug-in
// into the cache's chat-files folder under the sanitised name, growing piece by piece, byte for
// byte the sender's. A page's own download lands in the download folder under a safe name. The
// devservice listens on the address the shell was built to call. Our page also gets the test
// build's mock camera (its frames do not reach a video element under Xvfb here, so the photo
// itself is taken in Chromium's spec). A WebDriver session answers capture requests itself: the
// native grant for our origins is checked by the media-policy unit tests.
import { createHash, randomBytes } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { sha256 } from '../support/home'
import { shellServicePort, signInThroughForm, startShell, type Shell } from '../support/webdriver'

const READER = { username: 'dlreader', password: 'abc12345', nickname: 'Reader' }
const WRITER = { username: 'dlwriter', password: 'abc12345', nickname: 'Writer' }
const MiB = 1024 * 1024
const digest = (b: Buffer) => createHash('sha256').update(b).digest('hex')

/** Stores bytes as the writer's file the way the client does: credentials, the signed PUT, completion. */
async function storeFile(svc: DevService, token: string, name: string, bytes: Buffer): Promise<string> {
  const cred = await svc.api('/files/s3/credentials', { body: { fileName: name, fileSize: bytes.length, fileType: 'application/octet-stream', category: 'file' }, token })
  const d = cred.body.data
  const put = await fetch(d.uploadUrl, { method: d.method, headers: { 'Content-Type': d.contentType }, body: bytes })
  expect(put.status).toBe(200)
  const done = await svc.api('/files/s3/complete', { body: { key: d.key, fileName: name, fileType: 'application/octet-stream', fileSize: bytes.length, category: 'file' }, token })
  return String(done.body.data.id)
}

describe('files and the camera in the shell', () => {
  let svc: DevService
  let shell: Shell
  let conversationId = ''
  let writerToken = ''
  let readerToken = ''

  beforeAll(async () => {
    svc = await startDevService({ port: shellServicePort(), web: false })
    const reader = await svc.hooks.createUser(READER)
    await svc.hooks.createUser(WRITER)
    const readerLogin = await svc.api('/auth/login', { method: 'POST', body: { username: READER.username, password: sha256(READER.password) } })
    readerToken = readerLogin.body.data.tokens.accessToken
    const login = await svc.api('/auth/login', { method: 'POST', body: { username: WRITER.username, password: sha256(WRITER.password) } })
    writerToken = login.body.data.tokens.accessToken
    const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: String(reader.id) }, token: writerToken })
    conversationId = String(created.body.data.conversationId)
    shell = await startShell()
    // The download folder of this shell's own home, read by the toolkit on the first download.
    mkdirSync(join(shell.home, 'config'), { recursive: true })
    writeFileSync(join(shell.home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${join(shell.home, 'downloads')}"\n`)
    await shell.until('return document.body.classList.contains("splash-done") && !!document.querySelector("[data-test=username] input")', 30_000)
    const terms = String((await svc.api('/config?keys=termsVersion')).body?.data?.termsVersion ?? '')
    await shell.run(`if (${JSON.stringify(terms)}) localStorage.setItem('agreed_terms_version', ${JSON.stringify(terms)})`)
    await signInThroughForm(shell, READER)
  }, 120_000)

  afterAll(async () => {
    await shell?.close()
    await svc?.stop()
  })

  const openChat = async () => {
    const page = `[data-test=chat-page][data-conversation-id="${conversationId}"]`
    if (await shell.run(`return !!document.querySelector(${JSON.stringify(page)})`)) return
    const item = `[data-test=conversation-item][data-conversation-id="${conversationId}"]`
    await shell.until(`return !!document.querySelector(${JSON.stringify(item)})`, 30_000)
    await shell.run(`document.querySelector(${JSON.stringify(item)}).click()`)
    await shell.until(`return !!document.querySelector('[data-test=chat-page][data-conversation-id="${conversationId}"]')`, 20_000)
  }

  it('uploads 12 MiB from the chat in three parts, reading each ETag across origins; devservice keeps the same bytes', async () => {
    await openChat()
    await fetch(`${svc.baseUrl}/__test/objects/reset`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
    const name = 'upload-12.bin'
    // The bytes are made in the page (a generator of its own) and chosen as the file input's file.
    const pageDigest = await shell.call<string>(`
      const size = ${12 * MiB}
      const bytes = new Uint8Array(size)
      let x = 2463534242
      for (let i = 0; i < size; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; bytes[i] = x & 255 }
      window.__parts = []
      const open = XMLHttpRequest.prototype.open
      XMLHttpRequest.prototype.open = function (method, url, ...rest) {
        if (String(url).includes('partNumber=')) window.__parts.push(method + ' ' + new URL(url).origin)
        return open.call(this, method, url, ...rest)
      }
      const input = document.querySelector('[data-test=tool-file-input]')
      const dt = new DataTransfer()
      dt.items.add(new File([bytes], ${JSON.stringify(name)}, { type: 'application/octet-stream' }))
      Object.defineProperty(input, 'files', { value: dt.files, configurable: true })
      input.dispatchEvent(new Event('change'))
      delete input.files
      const d = await crypto.subtle.digest('SHA-256', bytes)
      return [...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, '0')).join('')`)

    let stored: { id: string } | undefined
    for (const end = Date.now() + 90_000; !stored && Date.now() < end; ) {
      const r = await svc.api(`/files?search=${encodeURIComponent(name)}`, { token: readerToken })
      stored = (r.body?.data?.files ?? []).find((f: { originalName: string }) => f.originalName === name)
      if (!stored) await new Promise((r) => setTimeout(r, 250))
    }
    expect(stored).toBeDefined()
    const got = await fetch(`${svc.apiUrl}/files/${stored!.id}`, { headers: { Authorization: `Bearer ${readerToken}` } })
    expect(got.status).toBe(200)
    expect(digest(Buffer.from(await got.arrayBuffer()))).toBe(pageDigest)
    // Each part went once, from the page's own requests to devservice's origin (not velnor://).
    const counts = await fetch(`${svc.baseUrl}/__test/objects/part-counts`).then((r) => r.json())
    expect(counts.data).toMatchObject({ '1': 1, '2': 1, '3': 1 })
    const parts = await shell.run<string[]>('return window.__parts')
    expect(parts).toEqual(Array(3).fill(`PUT ${new URL(svc.baseUrl).origin}`))
    await shell.until(`return [...document.querySelectorAll('.file-card')].some((c) => c.textContent.includes(${JSON.stringify(name)}))`, 30_000)
  }, 150_000)

  it('saves the protected bytes of a 12 MiB file into chat-files under a safe name, growing as they arrive', async () => {
    const bytes = randomBytes(12 * MiB)
    const name = 'report:q4?.bin'
    const fileId = await storeFile(svc, writerToken, name, bytes)
    // No file address in the message: the reader's client asks for the protected bytes by id.
    const sent = await svc.api('/messages/send', {
      body: { conversationId, content: `${name} (12.00 MB)`, messageType: 'file', metadata: { fileId, fileName: name, fileSize: bytes.length, mimeType: 'application/octet-stream' } },
      token: writerToken,
    })
    expect(sent.status).toBe(200)

    await openChat()
    const card = `[...document.querySelectorAll('.file-card')].find((c) => c.textContent.includes(${JSON.stringify(name)}))`
    await shell.until(`return !!(${card})`, 30_000)
    await shell.run(`(${card}).click()`)
    await shell.until(`return !!document.querySelector('[data-test=file-detail-main]')`, 10_000)

    const saved = join(shell.home, 'cache', 'com.velnor.client', 'chat-files', 'report_q4_.bin')
    await shell.run(`document.querySelector('[data-test=file-detail-main]').click()`)
    // The file grows on disk while the download runs: it is streamed, not written once at the end.
    const sizes = new Set<number>()
    const end = Date.now() + 60_000
    while (Date.now() < end) {
      const size = existsSync(saved) ? statSync(saved).size : -1
      if (size >= 0) sizes.add(size)
      if (size === bytes.length) break
      await new Promise((r) => setTimeout(r, 5))
    }
    const partial = [...sizes].filter((s) => s > 0 && s < bytes.length)
    expect(partial.length).toBeGreaterThanOrEqual(2)
    await shell.until(`return document.body.textContent.includes('下载完成')`, 30_000)
    expect(digest(readFileSync(saved))).toBe(digest(bytes))
    // The sheet now offers to open the saved copy.
    await shell.until(`return document.querySelector('[data-test=file-detail-main]')?.textContent.includes('打开文件')`, 10_000)
  }, 120_000)

  it("saves a page's own download in the download folder under a safe name", async () => {
    const folder = join(shell.home, 'downloads')
    await shell.run(`
      const a = document.createElement('a')
      a.href = URL.createObjectURL(new Blob(['page bytes'], { type: 'text/plain' }))
      a.download = 'notes:v1?.txt'
      document.body.appendChild(a)
      a.click()
      a.remove()`)
    const saved = join(folder, 'notes_v1_.txt')
    for (const end = Date.now() + 30_000; Date.now() < end; ) {
      if (existsSync(saved) && readFileSync(saved, 'utf8') === 'page bytes') break
      await new Promise((r) => setTimeout(r, 100))
    }
    expect(readdirSync(folder).filter((f) => !f.endsWith('.wkdownload'))).toEqual(['notes_v1_.txt'])
    expect(readFileSync(saved, 'utf8')).toBe('page bytes')
  }, 60_000)

  it('grants the camera to our own page: a live video track from the mock camera', async () => {
    const r = await shell.call<{ kind: string; state: string; origin: string }>(`
      const stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: { ideal: 'environment' } }, audio: false })
      const track = stream.getVideoTracks()[0]
      const out = { kind: track ? track.kind : '', state: track ? track.readyState : '', origin: self.origin }
      stream.getTracks().forEach((t) => t.stop())
      return out
    `)
    expect(r).toEqual({ kind: 'video', state: 'live', origin: 'velnor://localhost' })
  }, 60_000)
})
