// Screenshots of the contact list, a contact card, a bot's group window and the request inbox,
// light and dark, narrow and wide, for a person to look at (saved under $VELNOR_SHOTS_DIR; skipped
// when it is not set).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePeople, makePerson, navigateInApp, openApp, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR

describe.skipIf(!dir)('contacts screenshots', () => {
  let svc: DevService
  let me: TestPerson
  const peers: TestPerson[] = []
  let botId = ''

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'shot_me', '小明')
    const names = ['王芳', '李雷', 'Alice Chen', '韩梅梅', 'Bob', '赵敏', 'Carol', '9号', '陈晨', 'David']
    peers.push(...(await makePeople(svc, names.map((nickname, i) => ({ username: `shot_peer_${i}`, nickname })))))
    for (const [i, n] of names.entries()) {
      const peer = peers[i]!
      await hook(svc, '/__test/friend-requests', 'POST', { from: peer.username, to: me.username, message: `你好，我是${n}`, status: i < 8 ? 'accepted' : 'pending' })
    }
    const extra = await makePerson(svc, 'shot_sent', '周杰')
    await hook(svc, '/__test/friend-requests', 'POST', { from: me.username, to: extra.username, status: 'rejected' })
    await svc.api(`/users/contacts/friends/${peers[0].id}/remark`, { method: 'PUT', body: { remark: '芳姐' }, token: me.token })
    botId = String((await svc.hooks.createUser({ username: 'shot_bot', password: 'abc123', nickname: '天气助手', isBot: true } as never)).id)
    for (const name of ['周末登山队', '产品讨论组']) {
      await svc.api('/groups', { method: 'POST', body: { name, memberIds: [peers[1].id, peers[2].id], type: 'private' }, token: me.token })
    }
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  for (const scheme of ['light', 'dark'] as const) {
    for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
      it(`contacts ${scheme} ${label}`, async () => {
        const session = await openApp(svc, { viewport: { width, height: 820 }, colorScheme: scheme })
        try {
          const { page } = session
          await signInUi(svc, page, me.username)
          await navigateInApp(page, '/contacts')
          await page.locator('[data-testid=contact-row]').nth(4).waitFor()
          await page.waitForTimeout(400)
          await page.screenshot({ path: `${dir}/contacts-${scheme}-${label}.png` })
          expect(await page.locator('[data-testid=contact-row]').count()).toBeGreaterThan(0)

          await navigateInApp(page, `/contact/${peers[0].id}`)
          await page.locator('[data-testid=card-name]').waitFor()
          await page.waitForTimeout(300)
          await page.screenshot({ path: `${dir}/card-${scheme}-${label}.png` })

          await navigateInApp(page, `/contact/${botId}`)
          await page.locator('[data-testid=card-bot-to-group]').click()
          await page.locator('[data-testid=bot-group-row]').nth(1).waitFor()
          await page.waitForTimeout(300)
          await page.screenshot({ path: `${dir}/bot-groups-${scheme}-${label}.png` })
          await page.keyboard.press('Escape')

          await navigateInApp(page, '/new-friends')
          await page.locator('[data-testid=request-row]').nth(2).waitFor()
          await page.waitForTimeout(300)
          await page.screenshot({ path: `${dir}/inbox-${scheme}-${label}.png` })
        } finally {
          await session.close()
        }
      }, 90_000)
    }
  }
})
