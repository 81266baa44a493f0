// Contacts end to end with two people: finding and asking, the inbox badge and its reload on
// notice bursts, accepting, the A–Z list and the new chat, blocking and its refusals, unblocking
// with the restore switch, the remark limit, and scanning the own code from an image file.
import { writeFileSync, mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { BrowserSession } from '../support/browser'
import { startDevService, type DevService } from '../support/devservice'
import { makePerson, navigateInApp, openApp, privateChat, signInUi, type TestPerson } from '../support/home'

const toast = (page: Page, text: string) => page.locator('.toast__message').filter({ hasText: text }).first()
const confirmDialog = (page: Page) => page.locator('.velnor-confirm-button.confirm').click()
async function sendPrompt(page: Page, text?: string): Promise<void> {
  const box = page.locator('.input-dialog textarea')
  await box.waitFor()
  if (text !== undefined) await box.fill(text)
  await page.locator('.input-dialog button').last().click()
}

describe('contacts', () => {
  let svc: DevService
  let a: TestPerson
  let b: TestPerson
  let sa: BrowserSession
  let sb: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
    a = await makePerson(svc, 'ct_alice', 'Alice')
    b = await makePerson(svc, 'ct_bob', '鲍勃')
    sa = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    sb = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    await signInUi(svc, sa.page, a.username)
    await signInUi(svc, sb.page, b.username)
  }, 120_000)
  afterAll(async () => {
    await sa?.close()
    await sb?.close()
    await svc?.stop()
  })

  it('A finds B by user name and asks; B sees the badge, a burst of notices reloads the inbox once, B accepts', async () => {
    await navigateInApp(sa.page, '/add-friend')
    await sa.page.locator('[data-testid=add-friend-input] input').fill(b.username)
    await sa.page.locator('[data-testid=add-friend-search]').click()
    const row = sa.page.locator(`[data-testid=search-row][data-username=${b.username}]`)
    await row.locator('[data-testid=search-add]').click()
    await sendPrompt(sa.page)
    await toast(sa.page, '好友申请已发送，等待对方确认').waitFor()
    await row.locator('[data-testid=search-pending]').waitFor()

    await navigateInApp(sb.page, '/contacts')
    await expect.poll(() => sb.page.locator('[data-testid=new-friends-badge]').textContent(), { timeout: 15_000 }).toBe('1')

    await navigateInApp(sb.page, '/new-friends')
    await sb.page.locator('[data-testid=request-row][data-direction=received]').first().waitFor()
    await sb.page.waitForTimeout(500)
    const loads: string[] = []
    sb.page.on('request', (r) => r.url().includes('/friend-requests') && loads.push(r.url()))
    const notice = { type: 'inbox_notification_created', data: { notification: { id: 'n', type: 'friend.request', bucket: 'contacts' } } }
    for (let i = 0; i < 3; i++) await svc.hooks.pushFrame(b.username, notice)
    await sb.page.waitForTimeout(1200)
    expect(loads).toHaveLength(1)

    await sb.page.locator('[data-testid=request-accept]').first().click()
    await toast(sb.page, '已添加 Alice 为好友').waitFor()
    await sb.page.locator('[data-testid=request-row][data-status=accepted]').waitFor()
  }, 90_000)

  it('both see each other under the right letter and a new chat', async () => {
    await navigateInApp(sb.page, '/contacts')
    await sb.page.locator(`#letter-A`).waitFor()
    await sb.page.locator(`[data-testid=contact-row][data-user-id="${a.id}"]`).waitFor()
    expect(await sb.page.locator('[data-testid=new-friends-badge]').count()).toBe(0)
    await navigateInApp(sa.page, '/contacts')
    await sa.page.locator(`#letter-B`).waitFor()
    await sa.page.locator(`[data-testid=contact-row][data-user-id="${b.id}"]`).waitFor()
    const convs = await svc.api('/messages/conversations', { token: a.token })
    expect(JSON.stringify(convs.body.data)).toContain(b.id)
  }, 60_000)

  it('a remark stops at 20 characters', async () => {
    await navigateInApp(sa.page, `/contact/${b.id}`)
    await sa.page.locator('[data-testid=card-remark-btn]').click()
    const box = sa.page.locator('.input-dialog textarea')
    await box.waitFor()
    await box.fill('')
    await box.pressSequentially('一二三四五六七八九十一二三四五六七八九十多')
    expect((await box.inputValue()).length).toBe(20)
    await sa.page.locator('.input-dialog button').last().click()
    await toast(sa.page, '备注已更新').waitFor()
    await expect.poll(() => sa.page.locator('[data-testid=card-name]').textContent()).toBe('一二三四五六七八九十一二三四五六七八九十')
  }, 60_000)

  it('A blocks B on the card: B cannot message or ask; unblocking with the switch on asks again', async () => {
    await sa.page.locator('[data-testid=card-block]').click()
    await confirmDialog(sa.page)
    await toast(sa.page, '已加入黑名单').waitFor()
    await sa.page.locator('[data-testid=blocked-banner]').waitFor()

    const conv = await privateChat(svc, a, b)
    const sent = await svc.api('/messages/send', { method: 'POST', body: { conversationId: conv, content: 'hello?', messageType: 'text' }, token: b.token })
    expect(sent.status).toBe(403)
    expect(JSON.stringify(sent.body)).toContain('对方已将你拉黑，无法发送消息')

    await navigateInApp(sb.page, `/contact/${a.id}`)
    await sb.page.locator('[data-testid=card-add]').click()
    await sendPrompt(sb.page)
    await toast(sb.page, '您已被对方拉黑，无法发起好友申请').waitFor()

    await navigateInApp(sa.page, '/privacy/blacklist')
    await sa.page.locator('[data-testid=blacklist-row]').waitFor()
    await sa.page.locator('[data-testid=auto-restore]').click()
    await expect.poll(() => sa.page.evaluate(() => localStorage.getItem('privacy_unblock_auto_restore'))).toBe('1')
    await sa.page.locator('[data-testid=blacklist-remove]').click()
    await confirmDialog(sa.page)
    await toast(sa.page, '已重新发送好友申请').waitFor()
    const received = await svc.api('/users/contacts/friend-requests?type=received', { token: b.token })
    expect(received.body.data.items.filter((r: { userId: string; status: string }) => r.userId === a.id && r.status === 'pending')).toHaveLength(1)
  }, 90_000)

  it("A saves the own code; B's scanner reads it from an image and opens A's card", async () => {
    await navigateInApp(sa.page, '/add-friend')
    await sa.page.locator('[data-testid=open-my-qr]').click()
    const img = sa.page.locator('[data-testid=my-qr-image]')
    await img.waitFor()
    const download = sa.page.waitForEvent('download')
    await sa.page.locator('[data-testid=my-qr-save]').click()
    const saved = await download
    expect(saved.suggestedFilename()).toBe(`velnor-qrcode-${a.username}.png`)
    const file = join(mkdtempSync(join(tmpdir(), 'qr-')), 'code.png')
    await saved.saveAs(file)

    await navigateInApp(sb.page, '/add-friend')
    await sb.page.locator('[data-testid=open-scanner]').click()
    await sb.page.locator('[data-testid=scanner-dialog]').waitFor()
    await sb.page.locator('[data-testid=scanner-file]').setInputFiles(file)
    await sb.page.waitForURL((u) => u.pathname === `/contact/${a.id}`)
    await sb.page.locator('[data-testid=card-name]').waitFor()
    writeFileSync(file, '')
  }, 90_000)
})
