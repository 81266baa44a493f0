// The conversation page and the frame in a real browser, mostly in a 430 px window: a five-button
// bot keyboard fits its bubble, emoji draw in colour, Escape closes the clear-choice dialog, and
// the network banner stays quiet after a start-up check that found nothing wrong and never covers
// a control. Screenshots (light and dark) go to $VELNOR_SHOTS_DIR when it is set.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { makePerson, openApp, privateChat, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR
const NARROW = { width: 430, height: 800 }
const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 50 })

let svc: DevService
let me: TestPerson
let bot: TestPerson
let chat: string

async function openChat(page: Page): Promise<void> {
  await signInUi(svc, page, me.username)
  const item = page.locator(`[data-test=conversation-item][data-conversation-id="${chat}"]`)
  await item.waitFor({ timeout: 20_000 })
  await item.click()
  await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${chat}"]`)
}

beforeAll(async () => {
  svc = await startDevService()
  me = await makePerson(svc, 'frame_me', '小明')
  bot = await makePerson(svc, 'frame_bot', '天气助手')
  chat = await privateChat(svc, bot, me)
  const buttons = ['北京', '上海', '广州', '深圳', '杭州'].map((text, i) => ({ text, callback_data: `city:${i}` }))
  const send = (content: string, metadata?: unknown) =>
    svc.api('/messages/send', { method: 'POST', body: { conversationId: chat, content, messageType: 'text', metadata }, token: bot.token })
  await send('今天心情 ❤ ☺ ✌ ☀ 😀 第 1024 号 #3 *')
  await send('请选择城市：', { reply_markup: { inline_keyboard: [buttons, buttons.slice(0, 2)] } })
}, 120_000)
afterAll(async () => {
  await svc?.stop()
})

describe('bot keyboards', () => {
  for (const scheme of ['light', 'dark'] as const) {
    it(`a five-button row fits the bubble at 430 px without sideways scrolling (${scheme})`, async () => {
      const session = await openApp(svc, { viewport: NARROW, colorScheme: scheme })
      try {
        const { page } = session
        await openChat(page)
        const keyboard = page.locator('.bot-inline-keyboard').last()
        await keyboard.waitFor()
        const m = await keyboard.evaluate((el) => {
          const list = el.closest('.message-list') as HTMLElement
          const main = el.closest('.message-main') as HTMLElement
          const buttons = [...el.querySelectorAll('.bot-inline-keyboard__row')[0]!.querySelectorAll('button')].map((b) => b.getBoundingClientRect())
          return {
            listScroll: list.scrollWidth - list.clientWidth,
            listRight: list.getBoundingClientRect().right,
            keyboardRight: el.getBoundingClientRect().right,
            keyboardWidth: el.getBoundingClientRect().width,
            mainWidth: main.getBoundingClientRect().width,
            buttons: buttons.map((b) => Math.round(b.width)),
          }
        })
        expect(m.listScroll).toBe(0)
        expect(m.keyboardRight).toBeLessThanOrEqual(m.listRight)
        expect(m.keyboardWidth).toBeLessThanOrEqual(m.mainWidth + 0.5)
        // Five equal columns, each still wide enough for a short label.
        expect(new Set(m.buttons).size).toBe(1)
        expect(m.buttons[0]).toBeGreaterThan(40)
        if (dir) await page.screenshot({ path: `${dir}/bot-keyboard-${scheme}-narrow.png` })
      } finally {
        await session.close()
      }
    }, 60_000)
  }

  it('keeps the columns’ full minimum widths where the window has room', async () => {
    const session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    try {
      const { page } = session
      await openChat(page)
      const keyboard = page.locator('.bot-inline-keyboard').last()
      await keyboard.waitFor()
      // Five columns of 72 px and four gaps of 6 px.
      expect(Math.round((await keyboard.boundingBox())!.width)).toBe(5 * 72 + 4 * 6)
      if (dir) await page.screenshot({ path: `${dir}/bot-keyboard-light-wide.png` })
    } finally {
      await session.close()
    }
  }, 60_000)
})

describe('emoji', () => {
  it('draw in colour from the text font stack, while digits, # and * keep the text face', async () => {
    const session = await openApp(svc, { viewport: NARROW })
    try {
      const { page } = session
      await openChat(page)
      await page.locator('[data-test=message-text]', { hasText: '今天心情' }).waitFor()
      const result = await page.evaluate(async () => {
        const family = getComputedStyle(document.querySelector('[data-test=message-text]')!).fontFamily
        const coloured: Record<string, number> = {}
        for (const ch of ['❤', '☺', '✌', '☀', '😀']) {
          await document.fonts.load(`32px ${family}`, ch)
          const canvas = document.createElement('canvas')
          canvas.width = canvas.height = 48
          const ctx = canvas.getContext('2d')!
          ctx.font = `32px ${family}`
          ctx.fillStyle = '#000'
          ctx.textBaseline = 'top'
          ctx.fillText(ch, 4, 4)
          const d = ctx.getImageData(0, 0, 48, 48).data
          let n = 0
          for (let i = 0; i < d.length; i += 4) if (d[i + 3]! > 0 && Math.max(d[i]!, d[i + 1]!, d[i + 2]!) - Math.min(d[i]!, d[i + 1]!, d[i + 2]!) > 60) n++
          coloured[ch] = n
        }
        const ctx = document.createElement('canvas').getContext('2d')!
        ctx.font = `32px ${family}`
        const withEmojiFirst = ctx.measureText('0123456789#*').width
        ctx.font = `32px ${family.replace(/^"?Velnor Color Emoji"?,\s*/, '')}`
        const textOnly = ctx.measureText('0123456789#*').width
        return { family, coloured, withEmojiFirst, textOnly }
      })
      expect(result.family.startsWith('"Velnor Color Emoji"')).toBe(true)
      for (const [ch, pixels] of Object.entries(result.coloured)) expect([ch, pixels > 20]).toEqual([ch, true])
      expect(result.withEmojiFirst).toBe(result.textOnly)
    } finally {
      await session.close()
    }
  }, 60_000)
})

describe('the clear-choice dialog', () => {
  it('closes on Escape, choosing nothing', async () => {
    const session = await openApp(svc, { viewport: NARROW })
    try {
      const { page } = session
      await openChat(page)
      await page.locator('[data-test=chat-more]').click()
      await page.locator('.chat-more-menu__list [data-menu-key="clear"]').click()
      const dialog = page.locator('[role=dialog]', { has: page.locator('.clear-choice__prompt') })
      await dialog.waitFor()
      await poll(() => page.locator('.chat-more-menu__list').count()).toBe(0)
      await page.keyboard.press('Escape')
      await poll(() => dialog.count()).toBe(0)
      await poll(() => page.locator('.velnor-mounted-dialog').count()).toBe(0)
      // Nothing was cleared: the messages are still there.
      expect(await page.locator('[data-test=message-text]', { hasText: '请选择城市' }).count()).toBe(1)
    } finally {
      await session.close()
    }
  }, 60_000)
})

describe('the network banner', () => {
  for (const scheme of ['light', 'dark'] as const) {
    it(`stays away after the start-up check, and when the network goes it covers no control at 430 px (${scheme})`, async () => {
      const session = await openApp(svc, { viewport: NARROW, colorScheme: scheme })
      try {
        const { page } = session
        const probed = page.waitForResponse((r) => r.request().method() === 'HEAD', { timeout: 20_000 })
        await page.goto(svc.baseUrl + '/login')
        const probe = await probed
        // The start-up check has been answered and handled (two frames later). It rates the
        // request's own recorded time: on a loaded machine the answer itself may be slow (over
        // 200 ms), and then the banner rightly says so; otherwise there is no banner and the live
        // region kept its polite voice.
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
        const probeMs = await page.evaluate((url) => {
          const e = performance.getEntriesByName(url, 'resource')
          return e.length ? e[e.length - 1].duration : null
        }, probe.url())
        expect(probeMs).not.toBeNull()
        if (Math.round(probeMs!) <= 200) {
          expect(await page.locator('.network-status').count()).toBe(0)
          expect(await page.evaluate(() => document.getElementById('accessibility-announcements')?.getAttribute('aria-live') ?? 'polite')).toBe('polite')
        } else {
          await poll(() => page.locator('.network-status').innerText()).toContain('网络连接较差')
        }

        await session.context.setOffline(true)
        const banner = page.locator('.network-status')
        await banner.waitFor()
        await poll(() => banner.evaluate((el) => getComputedStyle(el).opacity)).toBe('1')
        const covered = await page.evaluate(() => {
          const bannerEl = document.querySelector('.network-status')!
          const controls = [...document.querySelectorAll<HTMLElement>('button, a[href], input, select, textarea, [role=button]')].filter((el) => !bannerEl.contains(el))
          return controls
            .filter((el) => {
              const r = el.getBoundingClientRect()
              return r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < innerHeight && getComputedStyle(el).visibility !== 'hidden'
            })
            .filter((el) => {
              const r = el.getBoundingClientRect()
              const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
              return !!hit && bannerEl.contains(hit)
            })
            .map((el) => el.outerHTML.slice(0, 80))
        })
        expect(covered).toEqual([])
        expect(await page.locator('[data-test=switch-language]').isVisible()).toBe(true)
        if (dir) await page.screenshot({ path: `${dir}/network-banner-${scheme}-narrow.png` })
        // The urgent announcement ends and the region is polite again.
        await poll(() => page.evaluate(() => document.getElementById('accessibility-announcements')?.getAttribute('aria-live'))).toBe('polite')
        await session.context.setOffline(false)
      } finally {
        await session.close()
      }
    }, 60_000)
  }
})
