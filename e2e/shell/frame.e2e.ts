// The web app inside the real shell: it boots under the content security policy without a
// single policy violation, from the first inline script to the lazily loaded pages.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startShell, type Shell } from '../support/webdriver'

describe('web frame in the shell', () => {
  let shell: Shell

  beforeAll(async () => {
    shell = await startShell()
    await shell.until('return document.body.classList.contains("splash-done")')
  })
  afterAll(async () => {
    await shell?.close()
  })

  it('boots: inline scripts ran, styles applied, the app mounted', async () => {
    // Pages loading beside the first screen add their style sheets as they come: judge them in
    // the same look once each has loaded (one blocked by the policy never would, and the wait
    // fails). Checking and reading apart would race a sheet added in between.
    const state = await shell.until<Record<string, unknown>>(`
      const root = document.documentElement
      const linkedSheets = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => {
        try { return l.sheet ? l.sheet.cssRules.length > 0 : false } catch (e) { return false }
      })
      if (linkedSheets.includes(false)) return null
      return {
        theme: root.getAttribute('data-theme'),
        firstPaint: root.style.getPropertyPriority('background'),
        keyboard: window.__VELNOR_SOFT_KEYBOARD_MODE__ ?? null,
        viewportHeight: root.style.getPropertyValue('--visual-viewport-height'),
        lang: root.lang,
        mounted: !!document.querySelector('#app .velnor-app'),
        token: getComputedStyle(root).getPropertyValue('--color-bg-primary').trim(),
        bodyOverflow: getComputedStyle(document.body).overflow,
        inlineStyle: !!document.querySelector('head style')?.sheet,
        linkedSheets,
      }`)
    // The first-paint script marked its background; the app store owns data-theme afterwards
    // (absent in "auto").
    expect(state).toMatchObject({ firstPaint: 'important', keyboard: 'adjustPan', mounted: true, bodyOverflow: 'hidden' })
    expect([null, 'light', 'dark']).toContain(state.theme)
    expect(state.inlineStyle).toBe(true)
    expect(state.linkedSheets).not.toHaveLength(0)
    expect(state.viewportHeight).toMatch(/^\d+(\.\d+)?px$/)
    expect(['zh-CN', 'en']).toContain(state.lang)
    expect(state.token).not.toBe('')
  })

  // The web view keeps no record of violations from before a test can listen (its Reporting API
  // does not buffer them), so start-up is judged by its effects above: every inline script, the
  // inline and linked styles and the entry module all took effect.
  it('reports no policy violation while pages and their styles load lazily', async () => {
    const live = await shell.call<{ violations: string[]; path: string; notFound: boolean }>(`
      const violations = []
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective + ' ' + e.blockedURI))
      const app = document.querySelector('#app').__vue_app__
      const router = app.config.globalProperties.$router
      const shown = async (selector) => {
        for (let i = 0; i < 100 && !document.querySelector(selector); i++) await new Promise((r) => setTimeout(r, 50))
      }
      await router.push('/terms')
      await shown('[data-placeholder-page]')
      await router.push('/definitely/missing')
      await shown('[data-not-found]')
      await new Promise((r) => setTimeout(r, 200))
      return {
        violations,
        path: location.pathname,
        notFound: !!document.querySelector('[data-not-found]'),
      }`)
    expect(live).toEqual({ violations: [], path: '/definitely/missing', notFound: true })
  })

  it('the page document inside the shell has no unfilled nonce placeholder and its inline scripts are the ones that ran', async () => {
    const doc = await shell.run<{ nonces: string[]; scripts: string[] }>(`
      return {
        nonces: [...document.querySelectorAll('[nonce]')].map((e) => e.getAttribute('nonce')),
        scripts: [...document.querySelectorAll('script:not([src])')].map((e) => e.textContent.trim().slice(0, 60)),
      }`)
    expect(doc.nonces.filter((n) => !n || /[{}]|__|nonce/i.test(n))).toEqual([])
    expect(doc.scripts).toHaveLength(3)
  })
})
