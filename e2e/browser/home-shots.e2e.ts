// Screenshots of the home shell and search, light and dark, narrow and wide, for a person to look
// at (saved outside the repository under $VELNOR_SHOTS_DIR; skipped when it is not set).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR

describe.skipIf(!dir)('home screenshots', () => {
  let svc: DevService
  let me: TestPerson

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'shot_me', '小明')
    const names = ['王芳', '李雷', 'Alice Chen', '韩梅梅', 'Bob']
    for (const [i, n] of names.entries()) {
      const peer = await makePerson(svc, `shot_peer_${i}`, n)
      const id = await privateChat(svc, me, peer)
      await sendText(svc, peer, id, i % 2 ? `明天下午三点开会，记得带上 <b>报告</b>` : `Hello ${n}, see you soon`)
    }
    const team = await svc.api('/messages/conversations/group', { method: 'POST', body: { name: '产品讨论组', memberIds: [] }, token: me.token })
    await sendText(svc, me, String(team.body.data.conversationId), '新版本的设计稿已经上传')
    const ent = await hook(svc, '/__test/enterprises', 'POST', { name: '星河科技', owner: me.username })
    await hook(svc, '/__test/enterprises', 'POST', { name: 'Orbit Labs', owner: me.username })
    await svc.api('/users/current-enterprise', { method: 'PUT', body: { enterpriseId: ent.id }, token: me.token })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  for (const scheme of ['light', 'dark'] as const) {
    for (const [label, width] of [['narrow', 390], ['wide', 1280]] as const) {
      it(`home ${scheme} ${label}`, async () => {
        const session = await openApp(svc, { viewport: { width, height: 800 }, colorScheme: scheme })
        try {
          const { page } = session
          await signInUi(svc, page, me.username)
          await page.locator('[data-test=conversation-item]').nth(5).waitFor()
          await page.waitForTimeout(500)
          await page.screenshot({ path: `${dir}/home-${scheme}-${label}.png` })
          expect(await page.locator('[data-test=conversation-item]').count()).toBeGreaterThan(0)
          if (label === 'wide') {
            await page.locator('[data-test=open-search]').click()
            await page.locator('[data-test=search-input]').pressSequentially('报告')
            await page.locator('[data-test=result-message-content]').first().waitFor()
            await page.waitForTimeout(300)
            await page.screenshot({ path: `${dir}/search-${scheme}-${label}.png` })
          }
        } finally {
          await session.close()
        }
      }, 60_000)
    }
  }
})
