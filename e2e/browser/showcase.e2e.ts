// The kit's showcase page in Chromium, light and dark, narrow and wide: screenshots for review
// plus checks that nothing spills sideways, labels are not cut and text contrast holds.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { createHash } from 'node:crypto'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { openBrowser } from '../support/browser'

const repoRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)))
const shotDir = process.env.VELNOR_SCREENSHOT_DIR ?? join(repoRoot, 'e2e/.artifacts/showcase')

let svc: DevService
let tokens: { accessToken: string; refreshToken: string }
let termsVersion = ''

beforeAll(async () => {
  mkdirSync(shotDir, { recursive: true })
  svc = await startDevService(process.env.VELNOR_WEB_DIST ? { web: process.env.VELNOR_WEB_DIST } : {})
  await svc.hooks.createUser({ username: 'kitviewer', password: 'Kit-view-123', nickname: 'Kit Viewer' })
  const hashed = createHash('sha256').update('Kit-view-123', 'utf8').digest('hex')
  const reply = await svc.api('/auth/login', { method: 'POST', body: { username: 'kitviewer', password: hashed } })
  expect(reply.status).toBe(200)
  const issued = reply.body.data.tokens ?? reply.body.data
  tokens = { accessToken: issued.accessToken, refreshToken: issued.refreshToken }
  expect(tokens.accessToken).toBeTruthy()
  const config = await svc.api('/config?keys=termsVersion')
  termsVersion = String(config.body?.data?.termsVersion ?? '')
})
afterAll(async () => {
  await svc?.stop()
})

/** Opens /test signed in (tokens placed where the app keeps them) with a stored theme mode. */
async function openShowcase(width: number, theme: 'light' | 'dark' | 'auto', colorScheme: 'light' | 'dark' = 'light') {
  const b = await openBrowser(svc, { viewport: { width, height: 900 }, colorScheme })
  await b.context.addInitScript(
    ([access, refresh, mode, terms]) => {
      sessionStorage.setItem('velnor_access_token', access)
      sessionStorage.setItem('velnor_refresh_token', refresh)
      localStorage.setItem('app_theme', mode)
      // The current terms are taken as agreed so their consent overlay stays out of the pictures.
      if (terms) localStorage.setItem('agreed_terms_version', terms)
    },
    [tokens.accessToken, tokens.refreshToken, theme, termsVersion] as const,
  )
  await b.page.goto(svc.baseUrl + '/test')
  await b.page.waitForSelector('.showcase', { timeout: 20_000 })
  // Let lazy images, fonts and entrance transitions settle.
  await b.page.evaluate(() => document.fonts.ready)
  await b.page.waitForTimeout(600)
  return b
}

interface LayoutReport {
  pageOverflow: number
  clipped: string[]
  lowContrast: string[]
}

/**
 * Screenshot of the whole showcase: the page scrolls inside the app's layout, so the window is
 * made as tall as that scrolling content first.
 */
async function shootWhole(page: Page, width: number, file: string) {
  const height = await page.evaluate(() => {
    let el: HTMLElement | null = document.querySelector('.showcase')
    while (el && el !== document.body) {
      const oy = getComputedStyle(el).overflowY
      if ((oy === 'auto' || oy === 'scroll') && el.scrollHeight > el.clientHeight + 1) break
      el = el.parentElement
    }
    const scroller = el && el !== document.body ? el : (document.querySelector('.showcase') as HTMLElement)
    return Math.ceil(scroller.getBoundingClientRect().top + scroller.scrollHeight)
  })
  await page.setViewportSize({ width, height: Math.min(Math.max(height, 900), 16000) })
  await page.waitForTimeout(300)
  await page.screenshot({ path: join(shotDir, file), fullPage: true })
  // The same picture in window-sized parts, for reading at full scale.
  const total = page.viewportSize()?.height ?? height
  for (let y = 0, part = 1; y < total; y += 860, part++) {
    const clip = { x: 0, y, width, height: Math.min(860, total - y) }
    await page.screenshot({ path: join(shotDir, file.replace(/\.png$/, `.part${part}.png`)), clip })
  }
}

/**
 * Sideways overflow, cut labels, and text whose contrast with its background is under 3:1 (the
 * palette's own secondary text is 3.26:1 on white, so 3:1 is the floor every text must clear).
 */
async function inspectLayout(page: Page): Promise<LayoutReport> {
  return page.evaluate(() => {
    const parse = (c: string): [number, number, number, number] | null => {
      const m = /rgba?\(([^)]+)\)/.exec(c)
      if (!m) return null
      const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number)
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1]
    }
    const lum = ([r, g, b]: number[]) => {
      const f = (v: number) => {
        const s = v / 255
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
      }
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b)
    }
    const backgroundOf = (el: Element): number[] | null => {
      // Composite the backgrounds from the page up to the element.
      const chain: Element[] = []
      for (let e: Element | null = el; e; e = e.parentElement) chain.unshift(e)
      let rgb = [255, 255, 255]
      for (const e of chain) {
        const c = parse(getComputedStyle(e).backgroundColor)
        if (getComputedStyle(e).backgroundImage !== 'none') return null
        if (!c || c[3] === 0) continue
        rgb = rgb.map((v, i) => c[i] * c[3] + v * (1 - c[3]))
      }
      return rgb
    }
    const root = document.querySelector('.showcase') as HTMLElement
    const clipped: string[] = []
    for (const el of root.querySelectorAll<HTMLElement>('.ve-button__label, .ve-tag, .ve-seg__label, .ve-cell__title, .ve-select-trigger__label')) {
      if (el.offsetParent === null) continue
      if (el.scrollWidth > el.clientWidth + 1) clipped.push(`${el.className}: ${el.textContent?.trim()}`)
    }
    const lowContrast: string[] = []
    const textEls = root.querySelectorAll<HTMLElement>(
      '.ve-button, .ve-tag, .ve-cell__title, .ve-cell__subtitle, .ve-input__label, .ve-input__control, .showcase__h, .ve-seg__item, .ve-empty-state__title, .ve-checkbox__label, .ve-switch__label, .page-header__title, .ve-select-trigger',
    )
    for (const el of textEls) {
      if (el.offsetParent === null || !el.textContent?.trim() && !(el instanceof HTMLInputElement)) continue
      const cs = getComputedStyle(el)
      if (Number(cs.opacity) < 1 || el.closest('[disabled], .is-disabled, .ve-cell--disabled, .ve-button--loading')) continue
      const fg = parse(cs.color)
      if (!fg) continue
      const bg = backgroundOf(el)
      if (!bg) continue // text over a gradient or image: judged on the screenshots
      const fgRgb = fg.slice(0, 3).map((v, i) => v * fg[3] + bg[i] * (1 - fg[3]))
      const [a, b] = [lum(fgRgb), lum(bg)].sort((x, y) => y - x)
      const ratio = (a + 0.05) / (b + 0.05)
      if (ratio < 3) lowContrast.push(`${el.className.split(' ')[0]} "${el.textContent?.trim().slice(0, 12)}" ${ratio.toFixed(2)}`)
    }
    return { pageOverflow: document.documentElement.scrollWidth - window.innerWidth, clipped, lowContrast }
  })
}

describe('component showcase', () => {
  for (const width of [430, 1280]) {
    for (const theme of ['light', 'dark'] as const) {
      it(`renders at ${width}px in the ${theme} theme without overflow, cut labels or unreadable text`, async () => {
        const b = await openShowcase(width, theme)
        try {
          const { page } = b
          expect(new URL(page.url()).pathname).toBe('/test')
          expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(theme)
          expect(await page.evaluate(() => document.querySelector('meta[name="theme-color"]')?.getAttribute('content'))).toBe(
            theme === 'dark' ? '#1C1C1E' : '#FFFFFF',
          )
          const pageBg = await page.evaluate(() => getComputedStyle(document.querySelector('.showcase') as Element).backgroundColor)
          expect(pageBg).toBe(theme === 'dark' ? 'rgb(44, 44, 46)' : 'rgb(242, 242, 247)')
          const report = await inspectLayout(page)
          await shootWhole(page, width, `showcase-${width}-${theme}.png`)
          expect(report.pageOverflow).toBeLessThanOrEqual(0)
          expect(report.clipped).toEqual([])
          expect(report.lowContrast).toEqual([])
        } finally {
          await b.close()
        }
      })
    }
  }

  it('follows a dark system in "auto" through the tokens alone, and scales type with the font size', async () => {
    const b = await openShowcase(1280, 'auto', 'dark')
    try {
      const { page } = b
      const read = () =>
        page.evaluate(() => {
          const cs = getComputedStyle(document.documentElement)
          const probe = document.createElement('i')
          probe.style.backgroundColor = 'var(--color-bg-primary)'
          document.body.appendChild(probe)
          const bg = getComputedStyle(probe).backgroundColor
          probe.remove()
          return {
            attr: document.documentElement.getAttribute('data-theme'),
            bg,
            blur: cs.getPropertyValue('--glass-blur').trim(),
            meta: document.querySelector('meta[name="theme-color"]')?.getAttribute('content'),
          }
        })
      expect(await read()).toEqual({ attr: null, bg: 'rgb(28, 28, 30)', blur: '12px', meta: '#1C1C1E' })
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'))
      expect((await read()).blur).toBe('16px')
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'))
      expect((await read()).bg).toBe('rgb(255, 255, 255)')
      const base = await page.evaluate(() => {
        document.documentElement.setAttribute('data-font-size', 'x-large')
        const probe = document.createElement('span')
        probe.style.fontSize = 'var(--font-base)'
        document.body.appendChild(probe)
        return getComputedStyle(probe).fontSize
      })
      expect(base).toBe('17.5px')
    } finally {
      await b.close()
    }
  })

  it('dialogs in the page: Escape leaves a confirm open; a narrow select opens its sheet', async () => {
    const b = await openShowcase(430, 'light')
    try {
      const { page } = b
      await page.getByRole('button', { name: '确认框' }).click()
      await page.waitForSelector('.velnor-confirm-overlay.is-visible')
      await page.keyboard.press('Escape')
      await page.waitForTimeout(300)
      expect(await page.locator('.velnor-confirm-overlay').count()).toBe(1)
      await page.screenshot({ path: join(shotDir, 'showcase-430-light-confirm.png') })
      await page.locator('.velnor-confirm-button.cancel').click()
      await page.waitForSelector('.velnor-confirm-overlay', { state: 'detached' })
      expect(await page.locator('.showcase__meta').last().textContent()).toContain('false')

      await page.locator('.ve-select-trigger').click()
      await page.waitForSelector('.ve-picker-sheet')
      await page.waitForTimeout(400)
      await page.screenshot({ path: join(shotDir, 'showcase-430-light-select-sheet.png') })
      await page.locator('.ve-select-sheet__option', { hasText: 'English' }).click()
      await page.locator('.ve-picker-sheet__action--confirm').click()
      await expect.poll(() => page.locator('.ve-select-trigger__label').textContent()).toContain('English')

      // The narrow date wheels start on the value and stay inside the limit.
      await page.locator('.ve-mobile-date .ve-picker-trigger').click()
      await page.waitForSelector('.ve-wheel__item.is-selected')
      await page.waitForTimeout(400)
      expect(await page.locator('.ve-wheel__item.is-selected').allTextContents()).toEqual(['2025', '6月', '15'])
      await page.screenshot({ path: join(shotDir, 'showcase-430-light-date-sheet.png') })
      await page.locator('.ve-picker-sheet__action').first().click()
    } finally {
      await b.close()
    }
  })

  it('the component dialog and the menu in the wide dark page: Escape closes the dialog, arrows drive the menu', async () => {
    const b = await openShowcase(1280, 'dark')
    try {
      const { page } = b
      await page.getByRole('button', { name: 'VeDialog', exact: true }).click()
      await page.waitForSelector('.ve-dialog')
      await page.waitForTimeout(400)
      expect(await page.evaluate(() => document.activeElement?.classList.contains('ve-dialog'))).toBe(true)
      await page.screenshot({ path: join(shotDir, 'showcase-1280-dark-dialog.png') })
      await page.keyboard.press('Escape')
      await page.waitForSelector('.ve-dialog', { state: 'detached' })

      await page.locator('.ve-menu__trigger').focus()
      await page.keyboard.press('ArrowDown')
      await page.waitForSelector('.ve-menu-item.is-active')
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('ArrowDown') // past the disabled item, wrapping to the first
      expect(await page.locator('.ve-menu-item.is-active').textContent()).toBe('转发')
      await page.screenshot({ path: join(shotDir, 'showcase-1280-dark-menu.png') })
      await page.keyboard.press('Escape')
      await page.waitForSelector('[role="menu"]', { state: 'detached' })
    } finally {
      await b.close()
    }
  })
})
