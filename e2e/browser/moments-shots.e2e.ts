// Screenshots of the moments, discover, article and report pages, light and dark, narrow and wide, for a
// person to look at (saved under $VELNOR_SHOTS_DIR; skipped when it is not set).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, openApp, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR

describe.skipIf(!dir)('moments screenshots', () => {
  let svc: DevService
  let me: TestPerson
  let articleId = ''
  let hotId = ''

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'shot_mo_me', '小明')
    const pal = await makePerson(svc, 'shot_mo_pal', '王芳')
    const r = await svc.api('/users/contacts/friends', { method: 'POST', body: { friendId: pal.id, source: 'search' }, token: me.token })
    await svc.api(`/users/contacts/friends/${r.body.data.friendshipId}`, { method: 'PUT', body: { action: 'accept' }, token: pal.token })
    const post = async (who: TestPerson, body: Record<string, unknown>) => (await svc.api('/moments', { method: 'POST', body, token: who.token })).body.data.id as string
    const art = await svc.api('/articles', {
      method: 'POST',
      token: me.token,
      body: { title: '城市骑行指南', summary: '从装备到路线，一次说清楚', content: '# 准备\n\n带上**头盔**和水。\n\n> 安全第一\n\n- 路线一\n- 路线二', tags: ['骑行', '周末'] },
    })
    articleId = art.body.data.id
    await post(me, { content: '今天的晚霞特别好看，和朋友们一起在江边散步，聊了很多以前的事情。'.repeat(3), visibility: 'public', location: '滨江公园' })
    const hot = await post(pal, { content: 'Weekend hike 🏔️ with the team', visibility: 'public' })
    hotId = hot
    await svc.api(`/moments/${hot}/like`, { method: 'POST', token: me.token })
    await svc.api(`/moments/${hot}/comments`, { method: 'POST', body: { content: '下次叫上我！' }, token: me.token })
    await post(me, { content: '推荐一篇文章', visibility: 'friends', sharedLink: { url: `/article/${articleId}`, title: '城市骑行指南', excerpt: '从装备到路线，一次说清楚' } })
    await hook(svc, '/__test/discover', 'POST', {
      entries: [
        { id: 'moments', label: '朋友圈', icon: 'Aperture', path: '/moments', order: 1 },
        { id: 'news', label: '文章', icon: 'Newspaper', path: '/articles', order: 2 },
        { id: 'cal', label: '日历', icon: 'Calendar', path: '/calendar', order: 3 },
        { id: 'games', label: '游戏', icon: 'Gamepad2', order: 4 },
      ],
    })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  for (const scheme of ['light', 'dark'] as const) {
    for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
      it(`moments pages ${scheme} ${label}`, async () => {
        const session = await openApp(svc, { viewport: { width, height: 860 }, colorScheme: scheme })
        try {
          const { page } = session
          await signInUi(svc, page, me.username)
          const pages: Array<[string, string, string]> = [
            ['moments', '/moments', '[data-test=moment-card]'],
            ['discover', '/discover', '[data-test=discover-hot]'],
            ['article', `/article/${articleId}`, '[data-test=article-body] h1'],
            ['editor', '/article-feed/publish', '[data-test=editor-area]'],
            ['privacy', '/privacy/moments', '[data-test=privacy-visibility-all]'],
            ['moment-detail', `/moments/${hotId}`, '[data-test=detail-favorite]'],
            ['report-moment', `/report/${hotId}?kind=moment`, '[data-testid=report-target-excerpt]'],
            ['report-article', `/report/${articleId}?kind=article`, '[data-testid=report-target-name]'],
          ]
          for (const [name, path, ready] of pages) {
            await page.goto(svc.baseUrl + path)
            await page.locator(ready).first().waitFor()
            await page.waitForTimeout(600)
            await page.screenshot({ path: `${dir}/${name}-${scheme}-${label}.png` })
          }
          expect(await page.locator('[data-testid=report-target-name]').innerText()).toBe('城市骑行指南')
        } finally {
          await session.close()
        }
      }, 90_000)
    }
  }
})
