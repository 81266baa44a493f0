// Sharing a place: the picker searches devservice's geocoder stand-in (one character asks nothing,
// "Berlin" lists its two near-equal entries as one place), locating fails plainly when the browser
// gives no position, and the peer's bubble links to the map.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { hook, makePerson, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 50 })

describe('location sharing', () => {
  let svc: DevService
  let alice: TestPerson
  let bob: TestPerson
  let session: BrowserSession
  let chat: string

  beforeAll(async () => {
    svc = await startDevService()
    alice = await makePerson(svc, 'loc_alice')
    bob = await makePerson(svc, 'loc_bob')
    chat = await privateChat(svc, bob, alice)
    await sendText(svc, bob, chat, '你在哪里？')
    session = await openApp(svc)
    await signInUi(svc, session.page, alice.username)
  }, 120_000)

  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('searches, sends the place, and the peer sees a map link', async () => {
    const A = session.page
    const geocoder: string[] = []
    A.on('request', (r) => {
      if (new URL(r.url()).pathname.startsWith('/geocoder/')) geocoder.push(r.url())
    })
    await A.locator(`[data-test=conversation-item][data-conversation-id="${chat}"]`).click()
    await A.locator('[data-test=more-tools]').click()
    await A.locator('[data-test=tool-location]').click()
    const picker = A.locator('[data-test=location-picker]')
    await picker.waitFor()
    // No position from this browser: the current-position tab says so.
    await picker.getByText(/定位失败|denied|permission|timeout|expired/i).first().waitFor()

    await picker.locator('[data-tab=search]').click()
    await picker.locator('[data-test=location-search] input').fill('B')
    await A.waitForTimeout(700)
    expect(geocoder).toEqual([])
    await expect(picker.locator('[data-test=location-search-button]').isDisabled()).resolves.toBe(true)

    await picker.locator('[data-test=location-search] input').fill('Berlin')
    await poll(() => picker.locator('[data-test=location-place]').count()).toBe(1)
    expect(geocoder.filter((u) => u.includes('/geocoder/nominatim/search'))).toHaveLength(1)
    await picker.locator('[data-test=location-send]').click()
    await A.getByText('位置已发送').first().waitFor()

    const data = (await svc.api(`/messages/history?conversationId=${chat}&limit=20`, { token: bob.token })).body.data
    const list = (Array.isArray(data) ? data : (data?.messages ?? data?.list ?? [])) as Array<Record<string, any>>
    const sent = list.find((m) => m.messageType === 'location')
    expect(sent?.metadata).toMatchObject({ locationName: 'Berlin', locationAddress: 'Berlin, Deutschland', latitude: 52.520008 })

    const peer = await openApp(svc)
    try {
      await signInUi(svc, peer.page, bob.username)
      await peer.page.locator(`[data-test=conversation-item][data-conversation-id="${chat}"]`).click()
      const link = peer.page.locator('.location-bubble__map').first()
      await link.waitFor()
      expect(await link.getAttribute('href')).toMatch(/^https:\/\/.*52\.52/)
    } finally {
      await peer.close()
    }
  })

  it('locates with the position the browser gives, named by the reverse geocoder', async () => {
    const located = await openApp(svc)
    try {
      await located.context.grantPermissions(['geolocation'], { origin: svc.baseUrl })
      await located.context.setGeolocation({ latitude: 48.8566, longitude: 2.3522 })
      const P = located.page
      await signInUi(svc, P, alice.username)
      await P.locator(`[data-test=conversation-item][data-conversation-id="${chat}"]`).click()
      await P.locator('[data-test=more-tools]').click()
      await P.locator('[data-test=tool-location]').click()
      const place = P.locator('[data-test=location-picker] [data-test=location-place]')
      await place.waitFor()
      expect(await place.textContent()).toContain('Paris, Île-de-France, France')
      expect(await place.textContent()).toContain('48.85660, 2.35220')
    } finally {
      await located.close()
    }
  })

  it('a failing geocoder shows its status and body', async () => {
    const A = session.page
    await hook(svc, '/__test/geocoder', 'POST', { status: 503, body: 'overloaded' })
    try {
      await A.locator('[data-test=more-tools]').click()
      await A.locator('[data-test=tool-location]').click()
      const picker = A.locator('[data-test=location-picker]')
      await picker.locator('[data-tab=search]').click()
      await picker.locator('[data-test=location-search] input').fill('Paris')
      await picker.getByText('Nominatim 服务请求失败（503）：overloaded').waitFor()
    } finally {
      await hook(svc, '/__test/geocoder', 'POST', { status: 0 })
    }
  })
})
