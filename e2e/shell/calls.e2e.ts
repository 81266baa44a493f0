// Calls in the real shell, whose web view has no peer connection: the chat's call tool and the
// contact card's call button say so and send nothing; a call from a browser user still rings
// here, Answer reports why it cannot be taken while the screen stays, Decline reaches the
// caller, and a caller hanging up closes the ringing screen. The devservice listens on the address
// the shell was built to call; the browser user is a Chromium with fake media devices.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { BrowserSession } from '../support/browser'
import { startDevService, type DevService } from '../support/devservice'
import { makePerson, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'
import { shellServicePort, signInThroughForm, startShell, type Shell } from '../support/webdriver'

const MEDIA_ARGS = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required']
const UNSUPPORTED_AUDIO = '当前环境不支持语音通话，请使用 Chrome 或 Safari 浏览器打开'
const UNSUPPORTED_VIDEO = '当前环境不支持视频通话，请使用 Chrome 或 Safari 浏览器打开'

async function until(check: () => Promise<boolean>, what: string, timeout = 30_000): Promise<void> {
  for (const end = Date.now() + timeout; ; ) {
    if (await check()) return
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

describe('calls in the shell', () => {
  let svc: DevService
  let shell: Shell
  let browser: BrowserSession
  let page: Page
  let me: TestPerson
  let pal: TestPerson
  let chat = ''

  /** The call frames devservice relayed from a user, by type. */
  const relayed = async (who: TestPerson): Promise<Record<string, number>> =>
    (await fetch(`${svc.baseUrl}/__test/calls/frames?username=${who.username}`).then((r) => r.json())).data.frames

  const shellText = (text: string) => `return document.body.textContent.includes(${JSON.stringify(text)})`
  const incoming = 'return !!document.querySelector("[data-testid=call-screen]") && (document.querySelector("[data-testid=call-status]")?.textContent ?? "").includes("邀请你语音通话")'

  async function callFromBrowser(): Promise<void> {
    await page.locator('[data-test=more-tools]').click()
    await page.locator('[data-test=tool-call]').click()
    await page.locator('[data-test=call-type-audio]').click()
    await page.locator('[data-testid=call-screen]').waitFor()
  }

  beforeAll(async () => {
    svc = await startDevService({ port: shellServicePort() })
    me = await makePerson(svc, 'shellcall_me', '桌面用户')
    pal = await makePerson(svc, 'shellcall_pal', '浏览器用户')
    const f = await svc.api('/users/contacts/friends', { method: 'POST', body: { friendId: pal.id, source: 'search' }, token: me.token })
    await svc.api(`/users/contacts/friends/${f.body.data.friendshipId}`, { method: 'PUT', body: { action: 'accept' }, token: pal.token })
    chat = await privateChat(svc, me, pal)
    await sendText(svc, pal, chat, '在吗')

    shell = await startShell()
    await shell.until('return document.body.classList.contains("splash-done") && !!document.querySelector("[data-test=username] input")', 30_000)
    const terms = String((await svc.api('/config?keys=termsVersion')).body?.data?.termsVersion ?? '')
    await shell.run(`if (${JSON.stringify(terms)}) localStorage.setItem('agreed_terms_version', ${JSON.stringify(terms)})`)
    await signInThroughForm(shell, { username: me.username, password: 'abc123' })
    await until(async () => (await svc.hooks.socketCount(me.username)) > 0, "the shell's socket")

    browser = await openApp(svc, { extraArgs: MEDIA_ARGS, viewport: { width: 1280, height: 800 } })
    page = browser.page
    await signInUi(svc, page, pal.username)
    await until(async () => (await svc.hooks.socketCount(pal.username)) > 0, "the browser's socket")
    const item = page.locator(`[data-test=conversation-item][data-conversation-id="${chat}"]`)
    await item.waitFor({ timeout: 20_000 })
    await item.click()
    await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${chat}"]`)
  }, 180_000)

  afterAll(async () => {
    await browser?.close()
    await shell?.close()
    await svc?.stop()
  })

  it("the chat's call tool and the contact card's call button say calls are unsupported here and send no frame", async () => {
    const item = `[data-test=conversation-item][data-conversation-id="${chat}"]`
    await shell.until(`return !!document.querySelector(${JSON.stringify(item)})`, 30_000)
    await shell.run(`document.querySelector(${JSON.stringify(item)}).click()`)
    await shell.until(`return !!document.querySelector('[data-test=chat-page][data-conversation-id="${chat}"]')`, 20_000)
    await shell.run('document.querySelector("[data-test=more-tools]").click()')
    await shell.until('return !!document.querySelector("[data-test=tool-call]")')
    await shell.run('document.querySelector("[data-test=tool-call]").click()')
    await shell.until('return !!document.querySelector("[data-test=call-type-video]")')
    await shell.run('document.querySelector("[data-test=call-type-video]").click()')
    await shell.until(shellText(UNSUPPORTED_VIDEO))

    await shell.run(`history.pushState({}, '', '/contact/${pal.id}'); dispatchEvent(new PopStateEvent('popstate', { state: history.state }))`)
    await shell.until('return !!document.querySelector("[data-testid=card-voice]")', 20_000)
    await shell.run('document.querySelector("[data-testid=card-voice]").click()')
    await shell.until(shellText(UNSUPPORTED_AUDIO))

    expect(await shell.run('return !!document.querySelector("[data-testid=call-screen]")')).toBe(false)
    expect(await relayed(me)).toEqual({})
    await shell.run('history.back()')
  })

  it("a browser user's call rings here; Answer reports the unsupported environment and the screen stays; Decline reaches the caller", async () => {
    await callFromBrowser()
    await shell.until(incoming, 30_000)
    expect(await shell.run('return document.querySelector("[data-testid=call-name]")?.textContent ?? ""')).toContain('浏览器用户')

    await shell.run('document.querySelector("[data-testid=call-answer]").click()')
    await shell.until(shellText(`接听失败: ${UNSUPPORTED_AUDIO}`))
    expect(await shell.run(incoming)).toBe(true)
    expect((await relayed(me))['webrtc:answer'] ?? 0).toBe(0)

    await shell.run('document.querySelector("[data-testid=call-decline]").click()')
    await page.getByText('对方拒绝了通话').first().waitFor({ timeout: 20_000 })
    await shell.until('return !document.querySelector("[data-testid=call-screen]")')
    await page.locator('[data-testid=call-screen]').waitFor({ state: 'detached', timeout: 20_000 })
    expect((await relayed(me))['webrtc:call-reject']).toBe(1)
  })

  it('a caller who hangs up while it rings here closes the ringing screen', async () => {
    await callFromBrowser()
    await shell.until(incoming, 30_000)
    await page.locator('[data-testid=call-hangup]').click()
    await shell.until('return !document.querySelector("[data-testid=call-screen]")', 20_000)
    expect((await relayed(pal))['webrtc:call-cancel']).toBeGreaterThanOrEqual(1)
    expect((await relayed(me))['webrtc:call-reject']).toBe(1)
  })
})
