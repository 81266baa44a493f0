// Catalogue namespaces that the entry does not carry load with the page that uses them: the
// not-found page's texts are absent on the sign-in page, arrive with the page, never show as key
// paths, and are there in English after a language switch.
import { readFileSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { openBrowser, type BrowserSession } from '../support/browser'

const texts = (locale: string) => JSON.parse(readFileSync(new URL(`../../web/locales/${locale}/notFound.json`, import.meta.url), 'utf8'))
const ZH = texts('zh-CN')
const EN = texts('en-US')

// Page-side helpers: the mounted app's router and global translation functions.
type AppGlobals = {
  $router: { push(to: string): Promise<unknown> }
  $te(key: string, locale?: string): boolean
  $i18n: { locale: string }
}
declare global {
  interface Window {
    __keyPathsSeen: string[]
  }
}

describe('lazily loaded texts', () => {
  let svc: DevService
  const sessions: BrowserSession[] = []

  async function open(locale: string): Promise<BrowserSession> {
    const b = await openBrowser(svc)
    sessions.push(b)
    await b.context.addInitScript((loc) => {
      localStorage.setItem('agreed_terms_version', 'none')
      localStorage.setItem('velnor_locale', loc)
      // Record any moment the page shows a key path of the namespace under test.
      window.__keyPathsSeen = []
      const check = () => {
        const m = document.body?.textContent?.match(/notFound\.(title|backHome)/g)
        if (m) window.__keyPathsSeen.push(...m)
      }
      new MutationObserver(check).observe(document, { subtree: true, childList: true, characterData: true })
    }, locale)
    return b
  }

  beforeAll(async () => {
    svc = await startDevService()
  })
  afterAll(async () => {
    for (const s of sessions) await s.close()
    await svc?.stop()
  })

  it('loads a page’s namespace with the page, and switches it to English', async () => {
    const b = await open('zh-CN')
    await b.page.goto(`${svc.baseUrl}/login`)
    await b.page.waitForFunction(() => document.body.classList.contains('splash-done'))
    const globals = () =>
      b.page.evaluate(() => {
        const app = (document.getElementById('app') as unknown as { __vue_app__: { config: { globalProperties: AppGlobals } } }).__vue_app__
        const g = app.config.globalProperties
        return { zh: g.$te('notFound.title', 'zh-CN'), en: g.$te('notFound.title', 'en-US'), login: g.$te('login.title', 'zh-CN') }
      })
    // The sign-in page's texts came with the entry; the not-found page's did not.
    expect(await globals()).toEqual({ zh: false, en: false, login: true })

    await b.page.evaluate(() => {
      const app = (document.getElementById('app') as unknown as { __vue_app__: { config: { globalProperties: AppGlobals } } }).__vue_app__
      void app.config.globalProperties.$router.push('/no/such/page')
    })
    const title = b.page.locator('[data-not-found] h1')
    await title.waitFor()
    await expect(title.textContent()).resolves.toBe(ZH.title)
    await expect(b.page.locator('[data-not-found] button').textContent()).resolves.toBe(ZH.backHome)
    expect(await globals()).toEqual({ zh: true, en: true, login: true })

    await b.page.evaluate(() => {
      const app = (document.getElementById('app') as unknown as { __vue_app__: { config: { globalProperties: AppGlobals } } }).__vue_app__
      app.config.globalProperties.$i18n.locale = 'en-US'
    })
    await expect.poll(() => title.textContent()).toBe(EN.title)
    await expect(b.page.locator('[data-not-found] button').textContent()).resolves.toBe(EN.backHome)
    expect(await b.page.evaluate(() => window.__keyPathsSeen)).toEqual([])
  })

  it('shows the texts of a lazily loaded page opened directly, in English', async () => {
    const b = await open('en-US')
    await b.page.goto(`${svc.baseUrl}/another/missing/page`)
    const title = b.page.locator('[data-not-found] h1')
    await title.waitFor()
    await expect(title.textContent()).resolves.toBe(EN.title)
    expect(await b.page.evaluate(() => window.__keyPathsSeen)).toEqual([])
  })
})
