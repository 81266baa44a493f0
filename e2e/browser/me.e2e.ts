// The me area end to end with two people: a nickname and a signature edited by A reach B; a
// palette survives a reload and the mode goes through the app store; clearing the whole cache
// keeps an unsent message and its resend queue, which then goes out once; A's own QR code,
// chosen on B's scan page, opens A's card; an encrypted export imports for A only; a second
// account is added and switched from the me tab.
import { mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { BrowserSession } from '../support/browser'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, navigateInApp, openApp, privateChat, signInUi, type TestPerson } from '../support/home'

const poll = <T>(fn: () => Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout })
const toast = (page: Page, text: string) => page.locator('.toast__message').filter({ hasText: text }).first()

/** What the offline cache holds: [id, status, content] of every record and the meta keys. */
const cacheContents = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<{ records: string[][]; metaKeys: string[] }>((resolve, reject) => {
        const open = indexedDB.open('veim-cache')
        open.onerror = () => reject(open.error)
        open.onsuccess = () => {
          const db = open.result
          const tx = db.transaction(['messages', 'meta'], 'readonly')
          const all = tx.objectStore('messages').getAll()
          const keys = tx.objectStore('meta').getAllKeys()
          tx.oncomplete = () => {
            resolve({
              records: (all.result as { id: string; status: string; content: string }[]).map((r) => [r.id, r.status, String(r.content)]),
              metaKeys: (keys.result as IDBValidKey[]).map(String),
            })
            db.close()
          }
        }
      }),
  )

describe('me area', () => {
  let svc: DevService
  let a: TestPerson
  let b: TestPerson
  let sa: BrowserSession
  let sb: BrowserSession
  let conversationId: string

  beforeAll(async () => {
    svc = await startDevService()
    a = await makePerson(svc, 'me_alice', 'Alice')
    b = await makePerson(svc, 'me_bob', 'Bob')
    await svc.api('/users/contacts/friends', { method: 'POST', body: { friendId: b.id, source: 'search' }, token: a.token })
    const req = await svc.api('/users/contacts/friend-requests?type=received', { token: b.token })
    await svc.api(`/users/contacts/friends/${req.body.data.items[0].id}`, { method: 'PUT', body: { action: 'accept' }, token: b.token })
    conversationId = await privateChat(svc, a, b)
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

  it('A renames themself on the field editor and sets a signature on the short profile; B sees both', async () => {
    const A = sa.page
    await navigateInApp(A, '/me')
    await A.locator('[data-test=profile-card]').click()
    await A.locator('[data-test=row-name]').click()
    const input = A.locator('[data-test=field-input] input')
    await input.fill('一二三四五六七八九十百')
    await expect.poll(() => A.locator('[data-test=width-counter]').textContent()).toBe('22/20')
    await A.locator('.page-header__submit').click()
    await toast(A, '昵称最多20个字符').waitFor()
    await input.fill('爱丽丝')
    await A.locator('.page-header__submit').click()
    await A.waitForURL((u) => u.pathname === '/profile')
    await poll(() => A.locator('[data-test=value-name]').textContent()).toBe('爱丽丝')

    await navigateInApp(A, '/me/profile')
    await A.locator('[data-test=row-signature]').click()
    const box = A.locator('.input-dialog textarea')
    await box.fill('  天气不错  ')
    await A.locator('.input-dialog button').last().click()
    await poll(() => A.locator('[data-test=value-signature]').textContent()).toBe('天气不错')

    const card = await svc.api(`/users/${a.id}`, { token: b.token })
    expect([card.body.data.nickname, card.body.data.signature ?? card.body.data.profile?.bio]).toEqual(['爱丽丝', '天气不错'])
    // The route takes only the caller's own record.
    const other = await svc.api(`/users/${b.id}`, { method: 'PUT', body: { nickname: 'Mallory' }, token: a.token })
    expect(other.status).toBe(403)

    await navigateInApp(sb.page, `/contact/${a.id}`)
    await poll(() => sb.page.locator('[data-testid=card-name]').textContent()).toBe('爱丽丝')
  }, 90_000)

  it('a palette survives a reload; the mode is applied by the app store', async () => {
    const A = sa.page
    await navigateInApp(A, '/me/theme')
    await A.locator('[data-test=palette-green]').click()
    const primary = () => A.evaluate(() => document.documentElement.style.getPropertyValue('--color-primary'))
    await poll(primary).toBe('#34C759')
    await A.locator('[data-test=mode-dark]').click()
    await poll(() => A.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark')
    // Green has no dark preset: the dark palette applies.
    await poll(primary).toBe('#0A84FF')
    await A.locator('[data-test=mode-light]').click()
    await poll(primary).toBe('#34C759')
    await A.reload()
    await A.locator('[data-test=settings-theme]').waitFor()
    await poll(primary).toBe('#34C759')
    expect(await A.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('light')
    await A.locator('[data-test=reset-default]').click()
    await poll(primary).toBe('#007AFF')
  }, 90_000)

  it('clearing the whole cache keeps an unsent message and the resend queue; the message then goes out once', async () => {
    const A = sa.page
    await navigateInApp(A, '/messages')
    const item = A.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"]`)
    await item.click()
    await svc.hooks.forceStatus('/messages/send', 503, { method: 'POST', message: 'Service Unavailable' })
    await A.locator('[data-test=message-input]').fill('kept through the clear')
    await A.locator('[data-test=message-input]').press('Enter')
    const unsent = async () => (await cacheContents(A)).records.filter(([, status, content]) => status === 'failed' && content === 'kept through the clear').length
    await poll(unsent).toBe(1)
    await poll(async () => (await cacheContents(A)).metaKeys.some((k) => k.startsWith('pendingQueue'))).toBe(true)

    await navigateInApp(A, '/me/storage')
    await A.locator('[data-test=clear-all]').click()
    await A.locator('.velnor-confirm-button.confirm').click()
    await toast(A, '缓存已清空').waitFor()
    const after = await cacheContents(A)
    expect(after.records.map(([, , c]) => c)).toEqual(['kept through the clear'])
    expect(after.metaKeys.filter((k) => k.startsWith('pendingQueue'))).toHaveLength(1)

    // A reload of the page keeps the reader's place.
    const scrolled = () =>
      A.evaluate(() => {
        let n: HTMLElement | null = document.querySelector('[data-test=storage-hero]')
        for (; n; n = n.parentElement) {
          const y = getComputedStyle(n).overflowY
          if ((y === 'auto' || y === 'scroll') && n.scrollHeight > n.clientHeight) return n.scrollTop
        }
        return document.scrollingElement?.scrollTop ?? 0
      })
    await A.locator('[data-test=row-import-backup]').scrollIntoViewIfNeeded()
    const before = await scrolled()
    expect(before).toBeGreaterThan(0)
    await A.locator('[data-test=storage-refresh]').click()
    await toast(A, '已刷新').waitFor()
    expect(await scrolled()).toBe(before)

    await svc.hooks.clearForcedStatus()
    await svc.hooks.closeSockets(a.username, 4000)
    const stored = async () =>
      ((await hook(svc, `/__test/messages?conversationId=${encodeURIComponent(conversationId)}`, 'GET')).messages as { content: string }[]).filter(
        (m) => m.content === 'kept through the clear',
      ).length
    await poll(stored, 40_000).toBe(1)
  }, 120_000)

  it("A's QR image, chosen on B's scan page, opens A's card", async () => {
    const A = sa.page
    await navigateInApp(A, '/my-qrcode')
    await A.locator('[data-test=my-qrcode-image]').waitFor()
    const download = A.waitForEvent('download')
    await A.locator('[data-test=qr-save]').click()
    const saved = await download
    expect(saved.suggestedFilename()).toBe(`velnor-qrcode-${a.username}.png`)
    const file = join(mkdtempSync(join(tmpdir(), 'me-qr-')), 'code.png')
    await saved.saveAs(file)

    const B = sb.page
    await navigateInApp(B, '/scan')
    // Headless Chromium has no camera: the page says so and the image path still works.
    await B.locator('[data-test=scan-error]').waitFor()
    await B.locator('[data-test=scan-file]').setInputFiles(file)
    await B.waitForURL((u) => u.pathname === `/contact/${a.id}`)
    await B.locator('[data-testid=card-name]').waitFor()
    writeFileSync(file, '')
  }, 90_000)

  it('an encrypted export imports for its writer (counts shown) and is refused for another account', async () => {
    const A = sa.page
    await navigateInApp(A, '/privacy/export')
    await A.locator('[data-test=export-format] button').nth(1).click()
    await A.locator('[data-test=export-password] input').fill('s3cret!')
    const download = A.waitForEvent('download')
    await A.locator('[data-test=export-start]').click()
    const saved = await download
    expect(saved.suggestedFilename()).toMatch(/^velnor-export-\d+\.zip$/)
    const file = join(mkdtempSync(join(tmpdir(), 'me-export-')), saved.suggestedFilename())
    await saved.saveAs(file)

    // Empty the message cache first, so what is read afterwards came from the package.
    await navigateInApp(A, '/me/storage')
    await A.locator('[data-test=row-messages-only]').click()
    await A.locator('.velnor-confirm-button.confirm').click()
    await poll(async () => (await cacheContents(A)).records.some(([, , c]) => c === 'kept through the clear')).toBe(false)

    await navigateInApp(A, '/privacy/import')
    await A.locator('[data-test=import-file]').setInputFiles(file)
    await A.locator('[data-test=import-password] input').fill('wrong')
    await A.locator('[data-test=import-decrypt]').click()
    await toast(A, '密码错误或格式无效').waitFor()
    await A.locator('[data-test=import-password] input').fill('s3cret!')
    await A.locator('[data-test=import-decrypt]').click()
    await poll(() => A.locator('[data-test=import-conversations]').textContent()).toBe('1 个会话')
    await A.locator('[data-test=import-start]').click()
    await toast(A, '导入成功').waitFor()
    await poll(async () => (await cacheContents(A)).records.some(([, , c]) => c === 'kept through the clear')).toBe(true)

    const B = sb.page
    await navigateInApp(B, '/privacy/import')
    await B.locator('[data-test=import-file]').setInputFiles(file)
    await B.locator('[data-test=import-password] input').fill('s3cret!')
    await B.locator('[data-test=import-decrypt]').click()
    await toast(B, '该导出文件不属于当前登录账号，禁止导入').waitFor()
    expect(await B.locator('[data-test=import-preview]').count()).toBe(0)
  }, 90_000)

  it('a second account added from the me tab; switching back from its row', async () => {
    const session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    try {
      const P = session.page
      await signInUi(svc, P, a.username)
      await navigateInApp(P, '/me')
      await P.locator('[data-test=add-account]').click()
      await P.waitForURL((u) => u.pathname === '/login')
      await P.locator('[data-test=username] input').fill(b.username)
      await P.locator('[data-test=password] input').fill('abc123')
      await P.locator('button[data-test=submit]').click()
      // An added account lands back on the me tab.
      await P.waitForURL((u) => u.pathname === '/me')
      await poll(() => P.locator('[data-test=profile-name]').textContent()).toBe('Bob')
      await P.locator(`[data-test=account-${a.username}]`).click()
      await toast(P, '已切换账号').waitFor()
      await P.waitForURL((u) => u.pathname === '/messages')
      await navigateInApp(P, '/me')
      await poll(() => P.locator('[data-test=profile-name]').textContent()).toBe('爱丽丝')
      await P.locator(`[data-test=account-${b.username}]`).waitFor()
    } finally {
      await session.close()
    }
  }, 90_000)

  it('a privacy switch saves every privacy field and leaves the moments lists on the service', async () => {
    await svc.api('/users/me/settings', { method: 'PUT', body: { moments: { visibility: 'partial', showToUserIds: [b.id], timeRange: 'three-months' } }, token: a.token })
    // Blocked on another device: the blacklist row counts the service's list.
    const carol = await makePerson(svc, 'me_carol', 'Carol')
    expect((await svc.api('/users/block', { method: 'POST', body: { userId: carol.id }, token: a.token })).status).toBe(200)
    const A = sa.page
    await navigateInApp(A, '/privacy')
    await poll(() => A.locator('[data-test=value-blacklist]').textContent()).toBe('1')
    // A stored range outside the page's four shows as "all" and stays until one is picked.
    await poll(() => A.locator('[data-test=value-moments-range]').textContent()).toBe('全部')
    await A.locator('[data-test=switch-showEmail]').click()
    await toast(A, '隐私设置已保存').waitFor()
    const settings = (await svc.api('/users/me', { token: a.token })).body.data.settings
    expect(settings.privacy.showEmail).toBe(true)
    expect(settings.privacy.whoCanAddMe).toBe('verification')
    expect(settings.moments).toMatchObject({ visibility: 'partial', showToUserIds: [b.id], timeRange: 'three-months' })
  }, 60_000)
})
