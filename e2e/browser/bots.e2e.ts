// Bots against devservice's stand-in bots: a bot chat's start shortcut brings the reply keyboard,
// its keys send commands, an inline button is answered by a toast, "@bot query" asks once after
// typing stops and a picked result goes out as text (a late answer to an older query is ignored),
// and a group lists every bot's commands, the named bot answering.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Request } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { hook, makePerson, navigateInApp, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 50 })
const COMMANDS = [
  { command: 'start', description: '开始' },
  { command: 'stop', description: '收起键盘' },
  { command: 'help', description: '帮助' },
]

describe('bots', () => {
  let svc: DevService
  let alice: TestPerson
  let bob: TestPerson
  let weather: TestPerson
  let session: BrowserSession
  let botChat: string
  let group: string

  const texts = async (conversationId: string, who: TestPerson = alice): Promise<string[]> => {
    const r = await svc.api(`/messages/history?conversationId=${conversationId}&limit=50`, { token: who.token })
    return (r.body.data.messages as Array<{ content: unknown }>).map((m) => String(m.content)).reverse()
  }
  const open = async (conversationId: string) => {
    if (new URL(session.page.url()).pathname !== '/messages') await navigateInApp(session.page, '/messages')
    await session.page.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"]`).click()
    await session.page.locator('[data-test=message-input]').waitFor()
  }

  beforeAll(async () => {
    svc = await startDevService()
    alice = await makePerson(svc, 'bot_alice')
    bob = await makePerson(svc, 'bot_bob')
    const w = await hook(svc, '/__test/bots', 'POST', { username: 'weatherbot', name: '天气助手', commands: COMMANDS, inline: true })
    const n = await hook(svc, '/__test/bots', 'POST', { username: 'newsbot', name: '新闻', commands: COMMANDS })
    weather = { username: 'weatherbot', id: String(w.id), token: '' }
    botChat = await privateChat(svc, alice, weather)
    const g = await svc.api('/groups', {
      method: 'POST',
      body: { name: '机器人群', memberIds: [bob.id, weather.id, String(n.id)], type: 'private' },
      token: alice.token,
    })
    group = String(g.body.data.conversationId)
    await sendText(svc, alice, botChat, '你好')
    await sendText(svc, alice, group, '大家好')
    session = await openApp(svc)
    await signInUi(svc, session.page, alice.username)
  }, 120_000)

  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('start brings the reply keyboard, its keys send commands, and an inline button is answered', async () => {
    const A = session.page
    await open(botChat)
    await A.locator('[data-test=bot-start]').click()
    const keyboard = A.locator('[data-test=reply-keyboard]')
    await poll(() => keyboard.locator('button').allTextContents()).toEqual(['/help', '/stop'])

    await keyboard.getByRole('button', { name: '/help' }).click()
    const buttons = A.locator('.bot-inline-keyboard__button')
    await poll(() => buttons.allTextContents()).toEqual(['使用说明', '更多'])
    const callbacks: Request[] = []
    A.on('request', (r) => {
      if (r.url().includes('/bots/callback')) callbacks.push(r)
    })
    await buttons.getByText('更多').click()
    await A.getByText('你按下了「更多」').first().waitFor()
    expect(callbacks).toHaveLength(1)
    expect(callbacks[0].postDataJSON()).toMatchObject({ conversation_id: botChat, callback_data: 'help:more' })

    await keyboard.getByRole('button', { name: '/stop' }).click()
    await poll(() => keyboard.count()).toBe(0)
    expect(await texts(botChat)).toEqual([
      '你好',
      '/start',
      '欢迎！请从下方键盘选择命令。',
      '/help',
      '可用命令：/start /stop /help',
      '/stop',
      '键盘已收起。',
    ])
  }, 90_000)

  it('"@bot query" asks once after typing stops, ignores a late older answer, and a picked result goes out', async () => {
    const A = session.page
    await open(botChat)
    const queries: string[] = []
    A.on('request', (r) => {
      if (r.url().includes('/bots/inline-query')) queries.push(String(r.postDataJSON()?.query))
    })
    const input = A.locator('[data-test=message-input]')
    await input.click()
    await A.keyboard.type('@weatherbot cats', { delay: 40 })
    const results = A.locator('[data-test=inline-panel] [data-test=inline-result]')
    await poll(() => results.count()).toBe(3)
    expect(queries).toEqual(['cats'])

    // The answers are held: the newer query's comes first, the older one's after it, and the
    // panel keeps the newer.
    await hook(svc, '/__test/bots/inline-answers', 'POST', { hold: true })
    try {
      await A.keyboard.press('Backspace')
      await poll(() => queries.length).toBe(2)
      await A.keyboard.type('s')
      await poll(() => queries.length).toBe(3)
      await A.waitForTimeout(200)
    } finally {
      await hook(svc, '/__test/bots/inline-answers', 'POST', { hold: false })
    }
    expect(queries).toEqual(['cats', 'cat', 'cats'])
    await poll(() => results.first().textContent()).toContain('cats #1')
    await A.waitForTimeout(300)
    expect(await results.first().textContent()).toContain('cats #1')

    await results.nth(1).click()
    await poll(() => texts(botChat)).toContain('cats #2')
    await poll(() => input.inputValue()).toBe('')
    expect(await A.locator('[data-test=inline-panel]').count()).toBe(0)
  }, 90_000)

  it('a group lists every bot\'s commands and the named bot answers all its members', async () => {
    const A = session.page
    await open(group)
    const input = A.locator('[data-test=message-input]')
    await input.click()
    await A.keyboard.type('/')
    const options = A.locator('[data-test=slash-panel] [role=option]')
    await poll(async () => (await options.allTextContents()).sort()).toEqual(
      ['/help@newsbot — 新闻', '/help@weatherbot — 天气助手', '/start@newsbot — 新闻', '/start@weatherbot — 天气助手', '/stop@newsbot — 新闻', '/stop@weatherbot — 天气助手'],
    )
    await A.keyboard.type('help@news')
    await poll(() => options.allTextContents()).toEqual(['/help@newsbot — 新闻'])
    await A.keyboard.press('Enter')
    await poll(() => input.inputValue()).toBe('/help@newsbot')
    await A.keyboard.press('Enter')
    // Bob, another member, has the bot's answer.
    await poll(() => texts(group, bob)).toEqual(['大家好', '/help@newsbot', '可用命令：/start /stop /help'])
    const pressed = A.waitForResponse((r) => r.url().includes('/bots/callback') && r.request().postDataJSON()?.conversation_id === group)
    await A.locator('.bot-inline-keyboard__button', { hasText: '更多' }).click()
    expect((await pressed).status()).toBe(200)
    await A.getByText('你按下了「更多」').first().waitFor()
  }, 90_000)
})
