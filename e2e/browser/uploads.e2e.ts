// Files through the real upload road, in Chromium against the devservice: a large file under a
// speed cap shows its progress and reaches the other person byte for byte; a part that keeps
// failing fails the bubble, and the retry sends only the missing parts; pictures open in the
// gallery; a file card downloads, the card's ring and the detail sheet following the bytes; the camera tool takes a photo from Chromium's fake camera and
// sends it; a direct upload asked for as a form POST stores the same bytes; the file manager shares a stored file with a friend chosen in the member picker.
import { createHash } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { chatRouteId, hook, makePerson, openApp, privateChat, signInUi, type TestPerson } from '../support/home'

const MiB = 1024 * 1024
const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 100 })

/** Bytes that differ by position, so a misplaced part changes the digest. */
function bytesOf(size: number, seed: number): Buffer {
  const b = Buffer.alloc(size)
  for (let i = 0; i < size; i += 4) b.writeUInt32LE((i * 2654435761 + seed) >>> 0, i)
  return b
}

describe('uploads', () => {
  let svc: DevService
  let a: TestPerson
  let b: TestPerson
  let conversationId = ''
  let session: BrowserSession
  let page: Page

  async function storedFiles(): Promise<Array<{ messageType: string; content: string }>> {
    const data = await hook(svc, `/__test/messages?conversationId=${encodeURIComponent(conversationId)}`, 'GET')
    return data.messages
  }
  /** A's stored file of that name. */
  async function fileNamed(name: string): Promise<{ id: string } | undefined> {
    const r = await svc.api(`/files?search=${encodeURIComponent(name)}`, { token: a.token })
    return r.body.data.files.find((f: { originalName: string }) => f.originalName === name)
  }
  async function choose(name: string, buffer: Buffer, mimeType = 'application/octet-stream'): Promise<void> {
    await page.locator('[data-test=tool-file-input]').setInputFiles({ name, mimeType, buffer })
  }

  beforeAll(async () => {
    svc = await startDevService()
    a = await makePerson(svc, 'up_a', '发送者')
    b = await makePerson(svc, 'up_b', '接收者')
    conversationId = await privateChat(svc, a, b)
    session = await openApp(svc)
    page = session.page
    await signInUi(svc, page, a.username)
    await page.goto(`${svc.baseUrl}/chat/${chatRouteId(conversationId)}`)
    await page.locator('[data-test=chat-page]').waitFor()
  }, 120_000)
  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('shows progress of a 23 MiB upload under a speed cap; the other person downloads the same bytes', async () => {
    // Per connection: three parts go out at once.
    await hook(svc, '/__test/objects/speed', 'POST', { bytesPerSecond: 2 * MiB })
    const body = bytesOf(23 * MiB, 1)
    await choose('big.bin', body)
    const seen = new Set<string>()
    const ring = page.locator('.file-card__ring--upload')
    await ring.first().waitFor({ timeout: 20_000 })
    const end = Date.now() + 60_000
    while (Date.now() < end) {
      // Gone only when the page says so: a read that waits on a busy page is not the end.
      if ((await ring.count()) === 0) {
        if (seen.size) break
      } else {
        const offset = await ring.first().getAttribute('stroke-dashoffset', { timeout: 5_000 }).catch(() => null)
        if (offset !== null) seen.add(offset)
      }
      await page.waitForTimeout(100)
    }
    await hook(svc, '/__test/objects/speed', 'POST', { bytesPerSecond: 0 })
    expect(seen.size).toBeGreaterThanOrEqual(3)
    await poll(async () => (await storedFiles()).length).toBe(1)
    expect((await storedFiles())[0].content).toContain('big.bin')
    const stored = await fileNamed('big.bin')
    const got = await fetch(`${svc.baseUrl}/api/v1/files/${stored?.id}`, { headers: { Authorization: `Bearer ${b.token}` } })
    expect(got.status).toBe(200)
    const digest = (x: Buffer) => createHash('sha256').update(x).digest('hex')
    expect(digest(Buffer.from(await got.arrayBuffer()))).toBe(digest(body))
  }, 120_000)

  it('fails a part refused three times, then the retry sends only the missing parts', async () => {
    await hook(svc, '/__test/objects/reset', 'POST', {})
    // A refused part (Chromium itself resends an idempotent PUT whose reused connection drops,
    // so a cut-off connection would be hidden from the page).
    await hook(svc, '/__test/objects/faults', 'POST', { partNumber: 3, times: 3, status: 503 })
    session.requests.length = 0
    await choose('resume.bin', bytesOf(23 * MiB, 2))
    await page.getByText('文件 resume.bin 上传失败').waitFor({ timeout: 60_000 })
    const retry = page.locator('[data-control=retry-upload]')
    await retry.waitFor()
    await retry.click()
    await poll(async () => (await storedFiles()).length).toBe(2)
    const asked = session.requests.filter((r) => r.url.includes('/files/s3/multipart/parts') && r.method === 'POST').map((r) => JSON.parse(r.postData ?? '{}').parts)
    expect(asked).toEqual([[1, 2, 3, 4, 5], [3, 4, 5]])
    // Parts go out three at a time: 4 and 5 were stored beside the refused part 3, but the session
    // keeps only the parts before the first missing one, so the retry sends them again.
    const counts = await hook(svc, '/__test/objects/part-counts', 'GET')
    expect(counts).toMatchObject({ '1': 1, '2': 1, '3': 1, '4': 2, '5': 2 })
  }, 120_000)

  it('refuses a file over 500 MB with one warning and sends the small one beside it', async () => {
    const before = (await storedFiles()).length
    // A sparse stand-in: only its size matters, it is never read.
    await page.evaluate(() => {
      const input = document.querySelector('[data-test=tool-file-input]') as HTMLInputElement
      const big = new File([new Uint8Array(1)], 'huge.iso')
      Object.defineProperty(big, 'size', { value: 600 * 1000 * 1000 })
      const dt = new DataTransfer()
      dt.items.add(big)
      dt.items.add(new File([new Uint8Array(1024 * 1024)], 'small.bin'))
      Object.defineProperty(input, 'files', { value: dt.files, configurable: true })
      input.dispatchEvent(new Event('change'))
      delete (input as unknown as { files?: FileList }).files
    })
    await page.getByText('huge.iso 超过500MB限制').waitFor()
    await poll(async () => (await storedFiles()).length).toBe(before + 1)
    expect((await storedFiles()).at(-1)?.content).toContain('small.bin')
    expect(await fileNamed('huge.iso')).toBeUndefined()
  }, 60_000)

  it('opens a sent picture in the gallery and downloads a file from its card', async () => {
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')
    await choose('dot.png', png, 'image/png')
    await poll(async () => (await storedFiles()).filter((m) => m.messageType === 'image').length).toBe(1)
    await page.locator('.image-bubble__img').last().click({ timeout: 10_000 })
    await page.locator('[data-test=image-gallery]').waitFor({ timeout: 10_000 })
    await page.locator('[data-test=gallery-close]').click()

    await choose('card.txt', Buffer.from('hello card'), 'text/plain')
    await poll(async () => (await storedFiles()).some((m) => m.content.includes('card.txt'))).toBe(true)
    await page.locator('.file-card').filter({ hasText: 'card.txt' }).last().click({ timeout: 10_000 })
    await page.locator('[data-test=file-detail]').waitFor({ timeout: 10_000 })
    // The file's bytes are held back a moment: meanwhile the sheet shows the running byte counts
    // and the card behind it its download ring, both fed by the one download.
    let release: () => void = () => undefined
    const held = new Promise<void>((r) => (release = r))
    const fileBytes = (u: URL) => /^\/(objects|api\/v1\/files)\//.test(u.pathname)
    await page.route(fileBytes, async (route) => {
      await held
      await route.continue()
    })
    const downloaded = page.waitForEvent('download', { timeout: 20_000 })
    await page.locator('[data-test=file-detail-main]').click()
    await expect.poll(() => page.locator('[data-test=file-detail-bytes]').textContent(), { timeout: 10_000 }).toBe('0 B / 10 B')
    await page.locator('.file-card__ring--download').last().waitFor({ state: 'attached', timeout: 10_000 })
    release()
    const download = await downloaded
    await page.unroute(fileBytes)
    expect(download.suggestedFilename()).toBe('card.txt')
    await page.locator('[data-test=file-detail-progress]').waitFor({ state: 'detached', timeout: 10_000 })
    expect(await page.locator('.file-card__ring--download').count()).toBe(0)
  }, 60_000)

  it('takes a photo with the fake camera and sends it as a picture', async () => {
    const cam = await openApp(svc, { extraArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] })
    try {
      const p = cam.page
      await signInUi(svc, p, a.username)
      await p.goto(`${svc.baseUrl}/chat/${chatRouteId(conversationId)}`)
      await p.locator('[data-test=chat-page]').waitFor()
      const before = (await storedFiles()).filter((m) => m.messageType === 'image').length
      await p.locator('[data-test=more-tools]').click()
      await p.locator('[data-test=tool-camera]').click()
      await p.locator('[data-test=camera-capture]').waitFor()
      // The preview plays frames before the shutter is pressed.
      await poll(() => p.evaluate(() => (document.querySelector('.camera-capture__preview') as HTMLVideoElement | null)?.videoWidth ?? 0), 20_000).toBeGreaterThan(0)
      await p.locator('[data-test=camera-shutter]').click()
      await poll(async () => (await storedFiles()).filter((m) => m.messageType === 'image').length).toBe(before + 1)
      await p.getByText('照片已发送').waitFor()
      expect(await p.locator('[data-test=camera-capture]').count()).toBe(0)
      const stored = await svc.api('/files?category=image', { token: a.token })
      const photo = stored.body.data.files.find((f: { originalName: string }) => /^camera-\d+\.jpg$/.test(f.originalName))
      expect(photo?.mimeType).toBe('image/jpeg')
      expect(photo?.size).toBeGreaterThan(1000)
    } finally {
      await cam.close()
    }
  }, 90_000)

  it('shares a stored file from the file manager with a friend picked in the member picker', async () => {
    await hook(svc, '/__test/friend-requests', 'POST', { from: b.username, to: a.username, status: 'accepted' })
    const stored = await fileNamed('card.txt')
    expect(stored).toBeDefined()
    const before = (await storedFiles()).length
    await page.goto(`${svc.baseUrl}/documents`)
    const row = page.locator('[data-test=documents-row]').filter({ hasText: 'card.txt' })
    await row.locator('[data-test=documents-menu]').click()
    await row.locator('[data-test=documents-share]').click()
    await page.locator('[data-test=contact-picker-row]').filter({ hasText: '接收者' }).click()
    await page.locator('[data-test=contact-picker-confirm]').click()
    await page.getByText('分享成功').waitFor()
    await poll(async () => (await storedFiles()).length).toBe(before + 1)
    const sent = await hook(svc, `/__test/messages?conversationId=${encodeURIComponent(conversationId)}`, 'GET')
    const last = sent.messages.at(-1)
    expect(last).toMatchObject({ messageType: 'file', content: 'card.txt' })
    // The friend reads the shared bytes through the protected address.
    const got = await fetch(`${svc.baseUrl}/api/v1/files/${stored!.id}`, { headers: { Authorization: `Bearer ${b.token}` } })
    expect(await got.text()).toBe('hello card')
  }, 60_000)

  it('sends a direct upload as a form POST when the credentials ask for one', async () => {
    await hook(svc, '/__test/objects/form-post', 'POST', { on: true })
    try {
      await page.goto(`${svc.baseUrl}/chat/${chatRouteId(conversationId)}`)
      await page.locator('[data-test=chat-page]').waitFor()
      const body = bytesOf(300 * 1024, 7)
      await choose('form.bin', body)
      await poll(async () => !!(await fileNamed('form.bin'))).toBe(true)
      const stored = await fileNamed('form.bin')
      const got = await fetch(`${svc.baseUrl}/api/v1/files/${stored!.id}`, { headers: { Authorization: `Bearer ${a.token}` } })
      expect(Buffer.from(await got.arrayBuffer()).equals(body)).toBe(true)
    } finally {
      await hook(svc, '/__test/objects/reset', 'POST', {})
    }
  }, 60_000)
})
