// Group pictures and what a group shares, end to end: the owner changes the group's picture
// through the cropper and the members see it; a member without the right gets no picker and is
// refused when sending the change directly; wrong files are turned away before any upload; the
// media, files and links tabs; the invite QR code shared as a picture; screenshots.
import { readFileSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { chatRouteId, hook, makePerson, openApp, signInUi, type TestPerson } from '../support/home'

const shots = process.env.VELNOR_SHOTS_DIR
const LOGO = readFileSync(new URL('../../web/public/logo.png', import.meta.url))
const poll = <T>(fn: () => T | Promise<T>, timeout = 30_000) => expect.poll(fn, { timeout, interval: 200 })

describe('group pictures and shared items', () => {
  let svc: DevService
  let owner: TestPerson, member: TestPerson
  let groupId = ''
  let conversationId = ''

  const api = (path: string, who: TestPerson, method = 'GET', body?: unknown) => svc.api(path, { method, body, token: who.token })
  const detail = async (who: TestPerson) => (await api(`/groups/detail?groupId=${groupId}`, who)).body.data
  async function signedIn(who: TestPerson, opts: Parameters<typeof openApp>[1] = {}) {
    const session = await openApp(svc, opts)
    await signInUi(svc, session.page, who.username)
    return session
  }
  const go = (page: Page, path: string) => page.goto(svc.baseUrl + path)
  async function send(body: Record<string, unknown>) {
    const r = await api('/messages/send', owner, 'POST', { conversationId, ...body })
    if (r.status !== 200) throw new Error(`send: ${r.status} ${JSON.stringify(r.body)}`)
  }

  beforeAll(async () => {
    svc = await startDevService()
    owner = await makePerson(svc, 'gm_owner', '群主欧')
    member = await makePerson(svc, 'gm_member', '成员米')
    const made = await api('/groups', owner, 'POST', { name: '摄影小组', description: '周末外拍', memberIds: [member.id], type: 'private' })
    groupId = String(made.body.data.id)
    conversationId = String(made.body.data.conversationId)
    await hook(svc, '/__test/friend-requests', 'POST', { from: owner.username, to: member.username, status: 'accepted' })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  it('turns away a file that is not an image or is over 10 MiB before anything is uploaded', async () => {
    const s = await signedIn(owner)
    try {
      await go(s.page, `/group-detail/${groupId}`)
      const input = s.page.locator('[data-testid=group-avatar-input]')
      await input.waitFor({ state: 'attached' })
      await input.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') })
      await s.page.getByText('请选择图片文件').first().waitFor()
      await input.setInputFiles({ name: 'huge.png', mimeType: 'image/png', buffer: Buffer.alloc(10 * 1024 * 1024 + 1) })
      await s.page.getByText('图片不能超过 10MB').first().waitFor()
      expect(await s.page.locator('[data-testid=image-cropper-stage]').count()).toBe(0)
      expect(s.requests.filter((r) => r.url.includes('/files/s3/')).length).toBe(0)
    } finally {
      await s.close()
    }
  }, 60_000)

  it('lets the owner change the picture through the cropper, and the member sees it', async () => {
    const s = await signedIn(owner)
    let avatar = ''
    try {
      await go(s.page, `/group-detail/${groupId}`)
      await s.page.locator('[data-testid=group-avatar-input]').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: LOGO })
      await s.page.locator('[data-testid=image-cropper-stage] cropper-canvas').waitFor()
      await s.page.locator('[data-testid=image-cropper-confirm]').click()
      await s.page.getByText('群头像已更新').first().waitFor()
      avatar = String((await detail(owner)).avatar)
      expect(avatar).toMatch(/^http/)
      expect(await s.page.locator('[data-testid=group-avatar-picker] img').getAttribute('src')).toBe(avatar)
      // The stored picture is the 200 × 200 crop.
      const size = await s.page.evaluate(async (url) => {
        const img = new Image()
        img.src = url
        await img.decode()
        return [img.naturalWidth, img.naturalHeight]
      }, avatar)
      expect(size).toEqual([200, 200])
    } finally {
      await s.close()
    }

    const m = await signedIn(member)
    try {
      // The member's conversation list and group list carry the new picture.
      const conversations = (await api('/messages/conversations?page=1&limit=50', member)).body.data.conversations
      expect(conversations.find((c: { id: string }) => c.id === conversationId)?.avatar).toBe(avatar)
      await go(m.page, '/groups')
      await poll(() => m.page.locator(`[data-testid=group-row] img[src="${avatar}"]`).count()).toBe(1)
      await go(m.page, `/group-detail/${groupId}`)
      await poll(() => m.page.locator('[data-testid=group-avatar-picker] img').getAttribute('src')).toBe(avatar)
      // Members may not change it: no picker, and the change sent directly is refused.
      expect(await m.page.locator('[data-testid=group-avatar-input]').count()).toBe(0)
    } finally {
      await m.close()
    }
    const refused = await api(`/groups/${groupId}`, member, 'PUT', { avatar: 'http://127.0.0.1/other.png' })
    expect(refused.status).toBe(403)
    expect((await detail(owner)).avatar).toBe(avatar)
  }, 90_000)

  it('creates a group with the picture chosen on its second step', async () => {
    const s = await signedIn(owner)
    try {
      await go(s.page, '/group-create')
      await s.page.locator('[data-testid=pick-row]').first().click()
      await s.page.locator('[data-testid=create-next]').click()
      await s.page.locator('[data-testid=group-avatar-input]').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: LOGO })
      await s.page.locator('[data-testid=image-cropper-confirm]').click()
      await s.page.getByText('头像设置成功').first().waitFor()
      const chosen = await s.page.locator('[data-testid=group-avatar-picker] img').getAttribute('src')
      expect(chosen).toMatch(/^http/)
      await s.page.locator('[data-testid=create-name] input').fill('带图的群')
      await s.page.locator('[data-testid=create-finish]').click()
      await s.page.waitForURL((u) => u.pathname.startsWith('/chat/'))
      const mine = (await api('/groups', owner)).body.data.groups.find((g: { name: string }) => g.name === '带图的群')
      expect(mine?.avatar).toBe(chosen)
    } finally {
      await s.close()
    }
  }, 60_000)

  it('shows media as thumbnails, files with their size and links with their title, opening each', async () => {
    const base = svc.baseUrl
    await send({ messageType: 'image', content: '[图片]', metadata: { imageUrl: `${base}/logo.png`, fileName: 'logo.png' } })
    await send({ messageType: 'video', content: '[视频]', metadata: { fileUrl: `${base}/missing.mp4`, fileName: 'clip.mp4' } })
    await send({ messageType: 'file', content: '路线.pdf', metadata: { fileName: '路线.pdf', fileSize: 2048 } })
    await send({ messageType: 'link-preview', content: `${base}/about`, metadata: { linkPreview: { url: `${base}/about`, title: '活动说明' } } })
    await send({ messageType: 'text', content: '普通消息' })

    const s = await signedIn(member)
    try {
      await go(s.page, `/group-detail/${groupId}`)
      await s.page.locator('[data-testid=member-row]').first().waitFor()
      await s.page.getByRole('button', { name: '媒体' }).click()
      await poll(() => s.page.locator('[data-testid=shared-media]').count()).toBe(2)
      expect(await s.page.locator('[data-testid=shared-media] img').getAttribute('src')).toBe(`${base}/logo.png`)
      expect(await s.page.locator('[data-testid=shared-media] .shared-tab__badge').count()).toBe(1)

      await s.page.getByRole('button', { name: '文件' }).click()
      const file = s.page.locator('[data-testid=shared-file]')
      await file.first().waitFor()
      expect(await file.count()).toBe(1)
      expect((await file.innerText()).replace(/\s+/g, ' ')).toContain('路线.pdf 2 KB')

      await s.page.getByRole('button', { name: '链接' }).click()
      const link = s.page.locator('[data-testid=shared-link]')
      await link.first().waitFor()
      expect(await link.innerText()).toContain('活动说明')
      const [popup] = await Promise.all([s.context.waitForEvent('page'), link.click()])
      await popup.waitForURL(`${base}/about`)
      await popup.close()

      // A file opens the conversation at that message.
      await s.page.getByRole('button', { name: '文件' }).click()
      await file.first().click()
      await s.page.waitForURL((u) => u.pathname === `/chat/${chatRouteId(conversationId)}`)
    } finally {
      await s.close()
    }
  }, 90_000)

  it('shares the invite QR code as a PNG picture named after the group', async () => {
    const s = await signedIn(owner)
    try {
      await go(s.page, `/group-invite-qrcode/${groupId}`)
      await s.page.locator('[data-testid=qr-image]').waitFor()
      const [download] = await Promise.all([s.page.waitForEvent('download'), s.page.locator('[data-testid=qr-share]').click()])
      expect(download.suggestedFilename()).toBe('group-invite-摄影小组.png')
      const bytes = readFileSync((await download.path())!)
      expect(bytes.subarray(1, 4).toString()).toBe('PNG')
      await s.page.getByText('图片已保存').first().waitFor()
    } finally {
      await s.close()
    }
  }, 60_000)

  it.skipIf(!shots)('takes screenshots of the picture, the tabs, the settings, the QR page and the creation details', async () => {
    for (const scheme of ['light', 'dark'] as const) {
      for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
        const s = await signedIn(owner, { viewport: { width, height: 860 }, colorScheme: scheme })
        try {
          await go(s.page, `/group-detail/${groupId}`)
          await s.page.locator('[data-testid=member-row]').first().waitFor()
          await s.page.getByRole('button', { name: '媒体' }).click()
          await s.page.locator('[data-testid=shared-media]').first().waitFor()
          await s.page.waitForTimeout(400)
          await s.page.screenshot({ path: `${shots}/groups-media-${scheme}-${label}.png` })
          await s.page.getByRole('button', { name: '链接' }).click()
          await s.page.locator('[data-testid=shared-link]').first().waitFor()
          await s.page.screenshot({ path: `${shots}/groups-links-${scheme}-${label}.png` })
          await go(s.page, `/group-edit/${groupId}`)
          await s.page.locator('[data-testid=management-rows]').waitFor()
          await s.page.waitForTimeout(300)
          await s.page.screenshot({ path: `${shots}/groups-edit-${scheme}-${label}.png` })
          await s.page.locator('[data-testid=group-avatar-input]').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: LOGO })
          await s.page.locator('[data-testid=image-cropper-stage] cropper-canvas').waitFor()
          await s.page.waitForTimeout(400)
          await s.page.screenshot({ path: `${shots}/groups-cropper-${scheme}-${label}.png` })
          await go(s.page, `/group-invite-qrcode/${groupId}`)
          await s.page.locator('[data-testid=qr-image]').waitFor()
          await s.page.waitForTimeout(300)
          await s.page.screenshot({ path: `${shots}/groups-qr-${scheme}-${label}.png` })
          await go(s.page, '/group-create')
          await s.page.locator('[data-testid=pick-row]').first().click()
          await s.page.locator('[data-testid=create-next]').click()
          await s.page.locator('[data-testid=group-avatar-picker]').waitFor()
          await s.page.waitForTimeout(300)
          await s.page.screenshot({ path: `${shots}/groups-create-${scheme}-${label}.png` })
        } finally {
          await s.close()
        }
      }
    }
  }, 240_000)
})
