// Screenshots of the me pages, light and dark, narrow and wide, for a person to look at (saved
// outside the repository under $VELNOR_SHOTS_DIR; skipped when it is not set).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { makePerson, navigateInApp, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR
const PAGES: [string, string, string][] = [
  ['me', '/me', '[data-test=me-tab]'],
  ['profile', '/profile', '[data-test=profile-page]'],
  ['app-settings', '/app-settings', '[data-test=app-settings]'],
  ['general', '/me/general', '[data-test=general-settings]'],
  ['storage', '/me/storage', '[data-test=storage-hero]'],
  ['privacy', '/privacy', '[data-test=value-blacklist]'],
  ['permissions', '/me/permissions', '[data-test=settings-permissions]'],
  ['theme', '/me/theme', '[data-test=settings-theme]'],
  ['my-qrcode', '/my-qrcode', '[data-test=my-qrcode-image]'],
  ['scan', '/scan', '[data-test=scan-page]'],
  ['help', '/help', '[data-test=help-page]'],
  ['faq', '/help/faq', '[data-test=faq-item]'],
  ['terms', '/help/terms', '[data-test=legal-terms]'],
]

describe.skipIf(!dir)('me screenshots', () => {
  let svc: DevService
  let me: TestPerson

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'shot_me', '小明')
    const peer = await makePerson(svc, 'shot_peer', '王芳')
    const id = await privateChat(svc, me, peer)
    for (let i = 0; i < 5; i++) await sendText(svc, peer, id, `消息 ${i}`)
    await svc.api('/users/profile', { method: 'PUT', body: { bio: '喜欢摄影和旅行', location: { country: 'CN', countryName: '中国' }, gender: 'female' }, token: me.token })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  for (const scheme of ['light', 'dark'] as const) {
    for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
      it(`me pages ${scheme} ${label}`, async () => {
        const session = await openApp(svc, { viewport: { width, height: 860 }, colorScheme: scheme })
        try {
          const { page } = session
          await signInUi(svc, page, me.username)
          for (const [name, path, ready] of PAGES) {
            await navigateInApp(page, path)
            await page.locator(ready).first().waitFor()
            await page.waitForTimeout(400)
            await page.screenshot({ path: `${dir}/me-${name}-${scheme}-${label}.png` })
          }
          expect(await page.locator('[data-test=terms-agree], [data-test=legal-agree]').count()).toBeGreaterThan(0)
        } finally {
          await session.close()
        }
      }, 180_000)
    }
  }
})
