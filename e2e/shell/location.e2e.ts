// The location picker inside the real shell: its search reaches devservice's geocoder stand-in
// under the page's content policy, and locating ends either with a place or with the picker's
// failure text (under Xvfb no location provider answers) instead of hanging.
import { createHash } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { shellServicePort, signInThroughForm, startShell, type Shell } from '../support/webdriver'

const USER = { username: 'locshell', password: 'abc12345', nickname: 'Shell' }
const PEER = { username: 'locpeer', password: 'abc12345', nickname: 'Peer' }

describe('location picker in the shell', () => {
  let svc: DevService
  let shell: Shell
  let chat = ''

  beforeAll(async () => {
    svc = await startDevService({ port: shellServicePort(), web: false })
    const me = await svc.hooks.createUser(USER)
    await svc.hooks.createUser(PEER)
    const login = await svc.api('/auth/login', { method: 'POST', body: { username: PEER.username, password: createHash('sha256').update(PEER.password).digest('hex') } })
    const peer = String(login.body.data.tokens.accessToken)
    const made = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: String(me.id) }, token: peer })
    chat = String(made.body.data.conversationId)
    await svc.api('/messages/send', { method: 'POST', body: { conversationId: chat, content: '在哪？', messageType: 'text' }, token: peer })
    shell = await startShell()
    await shell.until('return document.body.classList.contains("splash-done") && !!document.querySelector("[data-test=username] input")', 30_000)
    await signInThroughForm(shell, USER)
  }, 120_000)

  afterAll(async () => {
    await shell?.close()
    await svc?.stop()
  })

  it('searches through the service host and settles the locating', async () => {
    const item = `[data-test=conversation-item][data-conversation-id="${chat}"]`
    await shell.until(`return !!document.querySelector(${JSON.stringify(item)})`, 30_000)
    await shell.run(`document.querySelector(${JSON.stringify(item)}).click()`)
    await shell.until('return !!document.querySelector("[data-test=more-tools]")', 30_000)
    await shell.run('document.querySelector("[data-test=more-tools]").click()')
    await shell.until('return !!document.querySelector("[data-test=tool-location]")')
    await shell.run('document.querySelector("[data-test=tool-location]").click()')
    await shell.until('return !!document.querySelector("[data-test=location-picker]")')

    // Locating ends one way or the other: a place, or the failure text beside the locate button,
    // which no longer reads as locating.
    const located = await shell.until<string>(`
      const picker = document.querySelector('[data-test=location-picker]')
      if (picker.querySelector('[data-test=location-place]')) return 'place'
      const button = picker.querySelector('[data-test=location-locate]')
      return button && button.textContent.includes('获取当前位置') ? 'failed: ' + picker.textContent : null`, 40_000)
    if (located !== 'place') expect(located).toContain('请允许访问位置信息后重试')

    await shell.run(`
      document.querySelector('[data-test=location-picker] [data-tab=search]').click()
      const input = document.querySelector('[data-test=location-search] input')
      input.value = 'Berlin'
      input.dispatchEvent(new Event('input', { bubbles: true }))`)
    const places = await shell.until<string[]>(`
      const rows = [...document.querySelectorAll('[data-test=location-picker] [data-test=location-place]')]
      return rows.length ? rows.map((r) => r.textContent) : null`, 30_000)
    expect(places).toHaveLength(1)
    expect(places[0]).toContain('Berlin')
  }, 120_000)
})
