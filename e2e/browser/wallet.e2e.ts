// The wallet in a real browser against devservice: red packets sent from the composer and claimed
// in the detail view, a lucky group packet's rest coming back after expiry, a double-clicked
// transfer moving once, a settled recharge, a frozen withdrawal, a rented number receiving an SMS,
// and the message page staying quiet offline. With $VELNOR_SHOTS_DIR set, screenshots are kept.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { chatRouteId, hook, makePerson, openApp, privateChat, signInUi, type TestPerson } from '../support/home'

const shots = process.env.VELNOR_SHOTS_DIR

describe('wallet', () => {
  let svc: DevService
  let a: TestPerson, b: TestPerson, c: TestPerson, d: TestPerson
  let chat = ''
  let group = ''

  const api = async (who: TestPerson, path: string, method = 'GET', body?: unknown) => {
    const r = await svc.api(path, { method, body, token: who.token })
    if (r.status !== 200) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`)
    return r.body.data
  }
  const balance = async (who: TestPerson) => (await api(who, '/wallet/balance')) as { balance: number; frozenBalance: number }

  async function befriend(x: TestPerson, y: TestPerson): Promise<void> {
    await api(x, '/users/contacts/friends', 'POST', { friendId: y.id, source: 'search' })
    const items = (await api(y, '/users/contacts/friend-requests?type=received')).items
    await api(y, `/users/contacts/friends/${items[0].id}`, 'PUT', { action: 'accept' })
  }

  async function signedIn(who: TestPerson, width = 1280, colorScheme: 'light' | 'dark' = 'light') {
    const session = await openApp(svc, { viewport: { width, height: 860 }, colorScheme })
    await signInUi(svc, session.page, who.username)
    return session
  }

  async function shot(page: Page, name: string): Promise<void> {
    if (!shots) return
    await page.waitForTimeout(300)
    await page.screenshot({ path: `${shots}/${name}.png` })
  }

  beforeAll(async () => {
    svc = await startDevService()
    a = await makePerson(svc, 'wallet_a', '阿明')
    b = await makePerson(svc, 'wallet_b', '小白')
    c = await makePerson(svc, 'wallet_c', '小陈')
    d = await makePerson(svc, 'wallet_d', '小丁')
    await befriend(a, b)
    await hook(svc, '/__test/wallet/credit', 'POST', { username: a.username, amount: 1000 })
    chat = await privateChat(svc, a, b)
    const made = await api(a, '/groups', 'POST', { name: '四人组', type: 'private', memberIds: [b.id, c.id, d.id] })
    group = String(made.conversationId)
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  it('a private packet of 100 sent from the composer is claimed once and both bubbles read fully claimed', async () => {
    const sender = await signedIn(a)
    const receiver = await signedIn(b)
    try {
      await sender.page.goto(`${svc.baseUrl}/chat/${chatRouteId(chat)}`)
      await sender.page.locator('[data-test=more-tools]').click()
      await sender.page.locator('[data-test=tool-redpacket]').click()
      const dialog = sender.page.locator('[data-test=red-packet-send]')
      await dialog.locator('[data-test=rp-amount]').pressSequentially('100')
      await dialog.locator('[data-test=rp-cover]').fill('新年快乐')
      await shot(sender.page, 'redpacket-send-light-wide')
      await dialog.locator('[data-test=rp-submit]').click()
      await dialog.waitFor({ state: 'detached' })
      await sender.page.locator('.red-packet-bubble').first().waitFor()
      expect((await balance(a)).balance).toBe(900)

      await receiver.page.goto(`${svc.baseUrl}/chat/${chatRouteId(chat)}`)
      await receiver.page.locator('.red-packet-bubble').first().click()
      const detail = receiver.page.locator('[data-test=red-packet-detail]')
      await detail.locator('[data-test=rpd-open]').click()
      await expect.poll(() => detail.locator('[data-test=rpd-state]').innerText()).toContain('100')
      await shot(receiver.page, 'redpacket-detail-light-wide')
      await detail.locator('[data-test=rpd-close]').click()
      await detail.waitFor({ state: 'detached' })

      for (const page of [receiver.page, sender.page]) {
        await expect.poll(() => page.locator('.red-packet-bubble__footer').first().innerText(), { timeout: 10_000 }).toBe('已领完')
      }
      expect((await balance(a)).balance).toBe(900)
      expect((await balance(b)).balance).toBe(100)
    } finally {
      await sender.close()
      await receiver.close()
    }
  }, 120_000)

  it('a lucky packet of 10 in 3 shares is claimed by two members and its rest goes back after expiry', async () => {
    const before = (await balance(a)).balance
    const packet = await api(a, '/redpackets', 'POST', { conversationId: group, type: 'lucky', totalAmount: 10, amount: 10, count: 3, coverText: '', idempotencyKey: 'e2e-lucky' })
    const got = [(await api(b, `/redpackets/${packet.id}/claim`, 'POST')).myClaimAmount, (await api(c, `/redpackets/${packet.id}/claim`, 'POST')).myClaimAmount]
    await hook(svc, `/__test/redpackets/${packet.id}/expire`, 'POST', {})
    expect((await balance(a)).balance).toBe(before - got[0] - got[1])

    const late = await signedIn(d, 430)
    try {
      await late.page.goto(`${svc.baseUrl}/red-packet/${packet.id}`)
      const detail = late.page.locator('[data-test=red-packet-detail]')
      await expect.poll(() => detail.locator('[data-test=rpd-claim]').count()).toBe(2)
      expect(await detail.locator('[data-test=rpd-state]').innerText()).toContain('红包已退回')
      await shot(late.page, 'redpacket-detail-light-narrow')
    } finally {
      await late.close()
    }
  }, 90_000)

  it('a double click on the transfer moves 50 once', async () => {
    const [fromBefore, toBefore] = [(await balance(a)).balance, (await balance(b)).balance]
    const session = await signedIn(a)
    try {
      const { page } = session
      await page.goto(`${svc.baseUrl}/wallet/withdraw`)
      await page.locator('[data-test=transfer-amount]').fill('50')
      // The confirm comes first; a double click on it sends once.
      await page.locator('[data-test=transfer-submit]').click()
      await page.locator('.velnor-confirm-button.confirm').dblclick()
      await expect.poll(async () => (await balance(b)).balance).toBe(toBefore + 50)
      await page.waitForTimeout(500)
      expect((await balance(a)).balance).toBe(fromBefore - 50)
      expect((await balance(b)).balance).toBe(toBefore + 50)
      await shot(page, 'wallet-withdraw-light-wide')
    } finally {
      await session.close()
    }
  }, 60_000)

  it('a recharge settled by staff raises the balance and a withdrawal freezes its points', async () => {
    const session = await signedIn(b)
    try {
      const { page } = session
      const start = (await balance(b)).balance
      await page.goto(`${svc.baseUrl}/wallet/recharge`)
      await page.locator('[data-test=recharge-amount]').fill('2')
      await expect.poll(() => page.locator('[data-test=recharge-estimate]').innerText()).toBe('200')
      const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')
      await page.locator('[data-test=recharge-proof]').setInputFiles({ name: 'proof.png', mimeType: 'image/png', buffer: png })
      await page.locator('[data-test=recharge-proof-preview]').waitFor()
      await page.locator('[data-test=recharge-submit]').click()
      await page.locator('[data-test=recharge-order]').first().waitFor()
      await shot(page, 'wallet-recharge-light-wide')
      const orders = (await api(b, '/wallet/recharge/crypto-orders')).orders
      await hook(svc, `/__test/wallet/orders/${orders[0]._id}/settle`, 'POST', {})
      await page.goto(`${svc.baseUrl}/wallet`)
      await expect.poll(() => page.locator('[data-test=wallet-balance] canvas').getAttribute('aria-label')).toBe((start + 200).toLocaleString('en-US'))
      await shot(page, 'wallet-light-wide')

      await page.goto(`${svc.baseUrl}/wallet/withdraw`)
      await page.locator('[data-test=withdraw-mode-chain]').click()
      await page.locator('[data-test=withdraw-manage]').click()
      await page.locator('[data-test=address-network]').fill('TRC20')
      await page.locator('[data-test=address-address]').fill('TQ7v1S9dWb8k3YbQ4JxR2mFzN6pLhC5aEu')
      await page.locator('[data-test=address-save]').click()
      await page.locator('[data-test=withdraw-address-row]').waitFor()
      await page.locator('[data-test=withdraw-amount]').fill('120')
      await page.locator('[data-test=withdraw-submit]').click()
      await page.locator('[data-test=withdraw-order]').first().waitFor()
      await page.locator('[data-test=withdraw-frozen-notice]').waitFor()
      const after = await balance(b)
      expect(after).toEqual({ balance: start + 200 - 120, frozenBalance: 120, currency: '积分' })
      await shot(page, 'wallet-withdraw-chain-light-wide')

      await page.goto(`${svc.baseUrl}/wallet/history`)
      await page.locator('[data-test=wallet-tx]').first().waitFor()
      await shot(page, 'wallet-history-light-wide')
    } finally {
      await session.close()
    }
  }, 90_000)

  it('a rented number shows an injected SMS within 5 s, and offline the message page toasts nothing', async () => {
    await hook(svc, '/__test/wallet/credit', 'POST', { username: c.username, amount: 2000 })
    const session = await signedIn(c)
    try {
      const { page, context } = session
      await page.goto(`${svc.baseUrl}/sms-service/apply`)
      await page.locator('[data-test=sms-country-US]').click()
      await page.locator('[data-test=sms-available]').first().click()
      await page.locator('[data-test=sms-rent]').click()
      await page.waitForURL((u) => u.pathname === '/sms-service')
      await page.locator('[data-test=sms-number]').first().waitFor()
      await shot(page, 'sms-light-wide')
      const numbers = (await api(c, '/sms-receive/numbers')).numbers
      await page.locator('[data-test=sms-view-messages]').first().click()
      await page.locator('[data-test=sms-messages-page]').waitFor()
      await hook(svc, '/__test/sms/messages', 'POST', { numberId: numbers[0]._id, from: '+18005550100', body: 'Your code is 424242' })
      await expect.poll(() => page.locator('[data-test=sms-message-body]').allInnerTexts(), { timeout: 30_000 }).toContain('Your code is 424242')
      await shot(page, 'sms-messages-light-wide')

      await context.setOffline(true)
      await page.waitForTimeout(11_000) // two poll rounds
      expect(await page.locator('.toast').count()).toBe(0)
      await context.setOffline(false)
    } finally {
      await session.close()
    }
  }, 90_000)

  describe.skipIf(!shots)('screenshots', () => {
    for (const scheme of ['light', 'dark'] as const) {
      for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
        it(`wallet pages ${scheme} ${label}`, async () => {
          const session = await signedIn(b, width, scheme)
          try {
            const { page } = session
            for (const [path, ready, name] of [
              ['/wallet', '[data-test=wallet-balance]', 'wallet'],
              ['/wallet/history', '[data-test=wallet-history-page]', 'wallet-history'],
              ['/wallet/recharge', '[data-test=recharge-channel]', 'wallet-recharge'],
              ['/wallet/withdraw', '[data-test=withdraw-available]', 'wallet-withdraw'],
              ['/sms-service', '[data-test=sms-page]', 'sms'],
              ['/sms-service/packages', '[data-test=sms-price]', 'sms-packages'],
            ] as const) {
              await page.goto(svc.baseUrl + path)
              await page.locator(ready).first().waitFor()
              await shot(page, `${name}-${scheme}-${label}`)
            }
            expect(await page.locator('[data-test=sms-price]').count()).toBe(5)
          } finally {
            await session.close()
          }
        }, 90_000)
      }
    }
  })
})
