// Screenshots of the files, history and documents pages, the share picker, the avatar page and
// the image gallery, light and dark,
// narrow and wide, for a person to look at (saved under $VELNOR_SHOTS_DIR; skipped without it).
import { afterAll, beforeAll, describe, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { chatRouteId, hook, makePerson, openApp, privateChat, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64')

describe.skipIf(!dir)('media screenshots', () => {
  let svc: DevService
  let me: TestPerson
  let conversation = ''

  async function store(name: string, body: Buffer, fileType: string, category: string): Promise<void> {
    const c = await svc.api('/files/s3/credentials', { method: 'POST', body: { fileName: name, fileSize: body.length, fileType, category }, token: me.token })
    await fetch(c.body.data.uploadUrl, { method: 'PUT', body: body, headers: { 'Content-Type': fileType } })
    await svc.api('/files/s3/complete', { method: 'POST', body: { key: c.body.data.key, fileName: name, fileSize: body.length }, token: me.token })
  }

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'media_me', '小明')
    const peer = await makePerson(svc, 'media_peer', '王芳')
    conversation = await privateChat(svc, me, peer)
    for (const [username, nickname] of [['media_peer', ''], ['media_li', '李雷'], ['media_han', '韩梅梅']]) {
      if (nickname) await makePerson(svc, username, nickname)
      await hook(svc, '/__test/friend-requests', 'POST', { from: username, to: me.username, status: 'accepted' })
    }
    await store('季度报告.pdf', Buffer.alloc(240_000, 1), 'application/pdf', 'document')
    await store('设计稿.png', PNG, 'image/png', 'image')
    await store('会议录像.mp4', Buffer.alloc(1_200_000, 2), 'video/mp4', 'video')
    await store('notes.txt', Buffer.from('hello'), 'text/plain', 'file')
    await store('archive.zip', Buffer.alloc(3_000_000, 3), 'application/zip', 'file')
    for (const [type, title] of [['group', '产品讨论组'], ['profile', '王芳'], ['file', '季度报告.pdf'], ['moment', '周末徒步']] as const) {
      await hook(svc, '/__test/history', 'POST', { userId: me.id, type, targetId: `${type}-1`, title })
    }
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  for (const scheme of ['light', 'dark'] as const) {
    for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
      it(`media pages ${scheme} ${label}`, async () => {
        const session = await openApp(svc, { viewport: { width, height: 800 }, colorScheme: scheme })
        try {
          const { page } = session
          await signInUi(svc, page, me.username)
          for (const path of ['documents', 'files', 'history']) {
            await page.goto(`${svc.baseUrl}/${path}`)
            await page.locator(`[data-test=${path}-page]`).waitFor()
            await page.waitForTimeout(800)
            await page.screenshot({ path: `${dir}/${path}-${scheme}-${label}.png` })
          }
          await page.goto(`${svc.baseUrl}/documents`)
          await page.locator('[data-test=documents-menu]').first().click()
          await page.screenshot({ path: `${dir}/documents-menu-${scheme}-${label}.png` })
          await page.locator('[data-test=documents-share]').first().click()
          await page.locator('[data-test=contact-picker-row]').nth(1).click()
          await page.locator('[data-test=contact-picker-row]').nth(2).click()
          await page.waitForTimeout(300)
          await page.screenshot({ path: `${dir}/share-picker-${scheme}-${label}.png` })
          await page.goto(`${svc.baseUrl}/profile/avatar?setup=1`)
          await page.locator('[data-test=profile-avatar-page]').waitFor()
          await page.waitForTimeout(500)
          await page.screenshot({ path: `${dir}/avatar-setup-${scheme}-${label}.png` })
          await page.locator('[data-test=avatar-input]').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG })
          await page.locator('[data-testid=image-cropper-stage]').waitFor()
          await page.waitForTimeout(600)
          await page.screenshot({ path: `${dir}/avatar-cropper-${scheme}-${label}.png` })
          await page.locator('[data-testid=image-cropper-confirm]').click()
          await page.locator('[data-test=avatar-compressed]').waitFor()
          await page.locator('[data-testid=image-cropper-stage]').waitFor({ state: 'detached' })
          await page.waitForTimeout(300)
          await page.screenshot({ path: `${dir}/avatar-chosen-${scheme}-${label}.png` })
          await page.goto(`${svc.baseUrl}/chat/${chatRouteId(conversation)}`)
          await page.locator('[data-test=tool-file-input]').setInputFiles({ name: 'photo.png', mimeType: 'image/png', buffer: PNG })
          await page.locator('.image-bubble__img').last().click({ timeout: 20_000 })
          await page.locator('[data-test=image-gallery]').waitFor()
          await page.waitForTimeout(300)
          await page.screenshot({ path: `${dir}/gallery-${scheme}-${label}.png` })
        } finally {
          await session.close()
        }
      }, 90_000)
    }
  }

  for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
    it(`camera capture ${label}`, async () => {
      const session = await openApp(svc, { viewport: { width, height: 800 }, extraArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] })
      try {
        const { page } = session
        await signInUi(svc, page, me.username)
        await page.goto(`${svc.baseUrl}/chat/${chatRouteId(conversation)}`)
        await page.locator('[data-test=more-tools]').click()
        await page.locator('[data-test=tool-camera]').click()
        await page.waitForFunction(() => ((document.querySelector('.camera-capture__preview') as HTMLVideoElement | null)?.videoWidth ?? 0) > 0)
        await page.waitForTimeout(300)
        await page.screenshot({ path: `${dir}/camera-${label}.png` })
      } finally {
        await session.close()
      }
    }, 90_000)
  }
})
