// Moments and articles end to end: A posts to friends with two images, friend B likes and
// comments, A's discover entry counts it and the feed clears it, stranger C never sees the post,
// B keeps it as a favourite and reports it, hiding it from B on the privacy page drops it from
// B's feed; A drafts and publishes an article, B comments (and finds it named on the report
// page), A deletes the comment, shares the article into B's chat and to moments, and a discover card
// opens the feed on that moment. Screenshots go to $VELNOR_SHOTS_DIR when it is set.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, openApp, privateChat, signInUi, type TestPerson } from '../support/home'

const shots = process.env.VELNOR_SHOTS_DIR

// A 1×1 PNG: real image bytes, so the sheet's content test passes.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')

async function befriend(svc: DevService, a: TestPerson, b: TestPerson): Promise<void> {
  const r = await svc.api('/users/contacts/friends', { method: 'POST', body: { friendId: b.id, source: 'search' }, token: a.token })
  await svc.api(`/users/contacts/friends/${r.body.data.friendshipId}`, { method: 'PUT', body: { action: 'accept' }, token: b.token })
}

async function shot(page: Page, name: string): Promise<void> {
  if (!shots) return
  await page.waitForTimeout(300)
  await page.screenshot({ path: `${shots}/${name}.png` })
}

describe('moments and articles', () => {
  let svc: DevService
  let a: TestPerson, b: TestPerson, c: TestPerson

  beforeAll(async () => {
    svc = await startDevService()
    a = await makePerson(svc, 'mo_alice', '爱丽丝')
    b = await makePerson(svc, 'mo_bob', 'Bob')
    c = await makePerson(svc, 'mo_carol', 'Carol')
    await befriend(svc, a, b)
    await privateChat(svc, a, b)
    await hook(svc, '/__test/discover', 'POST', {
      entries: [
        { id: 'moments', label: '朋友圈', icon: 'Aperture', path: '/moments', order: 1 },
        { id: 'articles', label: '文章', icon: 'Newspaper', path: '/article-feed', order: 2 },
      ],
    })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  it('friends post, like and comment under the privacy rules; articles are written, read and shared', async () => {
    const sa = await openApp(svc, { viewport: { width: 1280, height: 860 } })
    const sb = await openApp(svc, { viewport: { width: 430, height: 860 } })
    try {
      const A = sa.page
      const B = sb.page
      await signInUi(svc, A, a.username)
      await signInUi(svc, B, b.username)

      // A posts to friends with two images.
      await A.goto(svc.baseUrl + '/moments')
      await A.locator('[data-test=moments-publish]').click()
      await A.locator('[data-test=publish-text]').fill('周末去爬山 ⛰️')
      await A.locator('[data-test=publish-images]').setInputFiles([
        { name: 'one.png', mimeType: 'image/png', buffer: PNG },
        { name: 'two.png', mimeType: 'image/png', buffer: PNG },
      ])
      await A.locator('.publish-sheet__thumb').nth(1).waitFor()
      await A.locator('[data-test=publish-visibility-friends]').check({ force: true })
      await A.locator('[data-test=publish-send]').click()
      const card = A.locator('[data-test=moment-card]').first()
      await card.locator('[data-test=moment-text]', { hasText: '周末去爬山' }).waitFor()
      await expect(card.locator('.moment-card__image').count()).resolves.toBe(2)
      const momentId = String(await card.getAttribute('data-moment-id'))

      // B sees it, likes and comments.
      await B.goto(svc.baseUrl + '/moments')
      const seen = B.locator(`[data-moment-id="${momentId}"]`)
      await seen.waitFor()
      await seen.locator('[data-test=moment-like]').click()
      await seen.locator('[data-test=moment-likes]', { hasText: 'Bob' }).waitFor()
      await seen.locator('[data-test=moment-comment]').click()
      await seen.locator('[data-test=comment-field]').fill('风景真好')
      await seen.locator('[data-test=comment-send]').click()
      await seen.locator('[data-test=moment-comment-row]', { hasText: '风景真好' }).waitFor()
      await shot(B, 'moments-feed-light-narrow')

      // A's discover entry counts the like and the comment; opening moments clears it.
      await A.goto(svc.baseUrl + '/discover')
      await A.locator('[data-test=discover-entry-moments] [data-test=discover-entry-badge]', { hasText: '2' }).waitFor()
      await shot(A, 'discover-light-wide')
      await A.locator('[data-test=discover-entry-moments]').click()
      await A.waitForURL((u) => u.pathname === '/moments')
      await expect
        .poll(async () => (await svc.api('/badges/summary', { token: a.token })).body.data.moments.unreadLikesAndComments, { timeout: 10_000 })
        .toBe(0)

      // C never sees it.
      const cFeed = await svc.api('/moments?limit=50', { token: c.token })
      expect(cFeed.body.data.moments.map((m: { id: string }) => m.id)).not.toContain(momentId)
      expect((await svc.api(`/moments/${momentId}`, { token: c.token })).status).toBe(404)

      // B keeps the post from its detail page; the service reports the state, so it survives a reload.
      await B.goto(svc.baseUrl + `/moments/${momentId}`)
      const favourite = B.locator('[data-test=detail-favorite]')
      await favourite.waitFor()
      await expect(favourite.getAttribute('aria-pressed')).resolves.toBe('false')
      await favourite.click()
      await B.locator('[data-test=detail-favorite][aria-pressed=true]', { hasText: '已收藏' }).waitFor()
      const kept = await svc.api('/favorites?type=moment', { token: b.token })
      expect(kept.body.data.list.map((f: { sourceId: string }) => f.sourceId)).toEqual([momentId])
      await B.reload()
      await B.locator('[data-test=detail-favorite][aria-pressed=true]').waitFor()
      await shot(B, 'moment-detail-light-narrow')
      await B.locator('[data-test=detail-favorite]').click()
      await B.locator('[data-test=detail-favorite][aria-pressed=false]').waitFor()
      expect((await svc.api('/favorites?type=moment', { token: b.token })).body.data.list).toEqual([])

      // B reports the post: the page shows its author, text and images, and the report names A.
      await B.goto(svc.baseUrl + `/report/${momentId}?kind=moment`)
      await B.locator('[data-testid=report-target-excerpt]', { hasText: '周末去爬山' }).waitFor()
      await B.locator('[data-testid=report-target-name]', { hasText: '爱丽丝' }).waitFor()
      await expect.poll(() => B.locator('[data-testid=report-target] .ve-image-grid img').count()).toBe(2)
      await shot(B, 'report-moment-light-narrow')
      await B.locator('[data-testid=report-reason-spam]').click()
      await B.locator('[data-testid=report-submit]').click()
      await expect
        .poll(async () => (await svc.api('/feedback?type=report_case&includeReports=true', { token: b.token })).body.data.feedbacks[0]?.reportedUserId, { timeout: 10_000 })
        .toBe(a.id)

      // A hides the post from B through the privacy page's friend picker; B's feed drops it.
      await A.goto(svc.baseUrl + '/privacy/moments')
      const hideFrom = A.locator('[data-test=privacy-hide-from]')
      await hideFrom.click()
      await A.locator('[data-test=contact-picker-row]', { hasText: 'Bob' }).click()
      await A.locator('[data-test=contact-picker-confirm]').click()
      await A.locator('[data-test=privacy-hide-from]', { hasText: '1 人' }).waitFor()
      expect((await svc.api('/users/me', { token: a.token })).body.data.settings.moments.hideFromUserIds).toEqual([b.id])
      await B.goto(svc.baseUrl + '/moments')
      await B.locator('[data-test=moments-empty]').waitFor()
      // Taking B off the list again (confirming it empty) brings the post back.
      await hideFrom.click()
      await A.locator('[data-test=contact-picker-row]', { hasText: 'Bob' }).click()
      await A.locator('[data-test=contact-picker-confirm]').click()
      await A.locator('[data-test=privacy-hide-from]', { hasText: '0 人' }).waitFor()
      await B.reload()
      await B.locator(`[data-moment-id="${momentId}"]`).waitFor()

      // A drafts an article, then publishes it with a heading, bold text and an image.
      await A.goto(svc.baseUrl + '/article-feed/publish')
      await A.locator('[data-test=publish-title]').fill('山里的一天')
      const area = A.locator('[data-test=editor-area]')
      await area.click()
      await A.keyboard.type('出发')
      await A.locator('[data-test=editor-h1]').click()
      await A.keyboard.press('End')
      await A.keyboard.press('Enter')
      await A.keyboard.press('Control+b')
      await A.keyboard.type('山顶很美')
      await A.keyboard.press('Control+b')
      await A.locator('[data-test=editor-image-input]').setInputFiles({ name: 'peak.png', mimeType: 'image/png', buffer: PNG })
      await area.locator('img').waitFor()
      await A.locator('[data-test=publish-status-draft]').check()
      await A.locator('.page-header__submit').first().click()
      await A.waitForURL((u) => u.pathname === '/article-feed' && u.search.includes('tab=draft'))
      await A.locator('[data-test=article-card]', { hasText: '山里的一天' }).click()
      await A.waitForURL((u) => u.pathname === '/article-feed/publish')
      await A.locator('[data-test=publish-title]').waitFor()
      await expect.poll(() => A.locator('[data-test=publish-title]').inputValue()).toBe('山里的一天')
      await area.locator('h1').waitFor()
      await A.locator('[data-test=publish-status-published]').check()
      await A.locator('.page-header__submit').first().click()
      await A.waitForURL((u) => u.pathname.startsWith('/article/'))
      const articleId = new URL(A.url()).pathname.split('/').pop()!
      const body = A.locator('[data-test=article-body]')
      await body.locator('h1', { hasText: '出发' }).waitFor()
      await expect(body.locator('strong, b').first().textContent()).resolves.toContain('山顶很美')
      await expect(body.locator('img').count()).resolves.toBe(1)

      // B reads and comments; A deletes the comment.
      await B.goto(svc.baseUrl + `/article/${articleId}`)
      await B.locator('[data-test=article-detail-comment]').click()
      await B.locator('[data-test=article-comment-field]').fill('写得真好')
      await B.locator('[data-test=article-comment-send]').click()
      await B.locator('[data-test=article-comment]', { hasText: '写得真好' }).waitFor()
      await shot(B, 'article-light-narrow')
      // The report page names the article being reported.
      await B.goto(svc.baseUrl + `/report/${articleId}?kind=article`)
      await B.locator('[data-testid=report-target-name]', { hasText: '山里的一天' }).waitFor()
      await A.reload()
      const comment = A.locator('[data-test=article-comment]', { hasText: '写得真好' })
      await comment.click({ button: 'right' })
      await A.locator('[data-test=comment-delete]').click()
      await A.locator('.velnor-confirm-button.confirm').click()
      await comment.waitFor({ state: 'detached' })

      // A shares it into B's chat and to moments.
      await A.locator('[data-test=article-detail-share]').click()
      await A.locator('[data-test=share-to-friend]').click()
      await A.locator('[data-test^=share-target-]').first().click()
      await A.locator('[data-test=share-send]').click()
      await A.locator('[data-test=share-picker]').waitFor({ state: 'detached' })
      await expect
        .poll(async () => {
          const list = await svc.api('/messages/conversations?page=1&limit=20', { token: b.token })
          return JSON.stringify(list.body.data)
        }, { timeout: 10_000 })
        .toContain('山里的一天')
      await A.locator('[data-test=article-detail-share]').click()
      await A.locator('[data-test=share-to-moments]').click()
      await A.waitForURL((u) => u.pathname === '/moments/publish-article')
      await A.locator('[data-test=publish-article-comment]').fill('推荐一读')
      await A.locator('.page-header__submit').first().click()
      await A.waitForURL((u) => u.pathname === '/moments')
      const shared = A.locator('[data-test=moment-card]', { hasText: '推荐一读' })
      await shared.locator('[data-test=moment-link]', { hasText: '山里的一天' }).waitFor()
      const sharedId = String(await shared.getAttribute('data-moment-id'))

      // A discover card opens the feed on its moment.
      await A.goto(svc.baseUrl + '/discover')
      await A.locator('[data-test=discover-hot]', { hasText: '推荐一读' }).click()
      await A.waitForURL((u) => u.pathname === '/moments' && u.search.includes(`focusId=${sharedId}`))
      await A.locator(`#moment-${sharedId}.highlight-focus`).waitFor()
      // The card's link opens the article inside the app.
      await A.locator(`#moment-${sharedId} [data-test=moment-link]`).click()
      await A.waitForURL((u) => u.pathname === `/article/${articleId}`)
    } finally {
      await sa.close()
      await sb.close()
    }
  }, 180_000)
})
