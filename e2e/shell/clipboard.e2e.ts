// Copying a message in the real shell under Xvfb fills the desktop clipboard: the message menu's
// copy entry (the app's own clipboard function inside the web view) is clicked like a user does,
// and the X clipboard is then read from outside with xclip. In the same conversation, the
// keyboard's Escape closes the clear-choice dialog without clearing anything. The devservice
// listens on the address the shell was built to call.
import { execFile } from 'node:child_process'
import { createHash, randomBytes } from 'node:crypto'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { shellServicePort, signInThroughForm, startShell, type Shell } from '../support/webdriver'

const run = promisify(execFile)
const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')
const READER = { username: 'clipreader', password: 'abc12345', nickname: 'Reader' }
const WRITER = { username: 'clipwriter', password: 'abc12345', nickname: 'Writer' }


async function desktopClipboard(): Promise<string> {
  try {
    const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o'], { timeout: 5_000 })
    return stdout
  } catch {
    return '' // nothing owns the clipboard yet
  }
}

// The shell's one-time guide to the system's notification settings opens 3 s after start-up
// unless notifications are granted; it is put off ("稍后") and waited out, so it never opens over
// a menu or dialog a step below is about to use. Its key is set either way once it is over.
const GUIDE_OVER = `const guide = [...document.querySelectorAll('.velnor-confirm-panel')].find((p) => p.textContent.includes('开启系统通知'))
  const later = guide && [...guide.querySelectorAll('button')].find((b) => b.textContent.trim() === '稍后')
  if (later) later.click()
  const guideOver = !guide && !!localStorage.getItem('notification-permission-asked')`

describe('copying in the shell', () => {
  let svc: DevService
  let shell: Shell
  let conversationId = ''
  let writerToken = ''

  beforeAll(async () => {
    svc = await startDevService({ port: shellServicePort(), web: false })
    const reader = await svc.hooks.createUser(READER)
    await svc.hooks.createUser(WRITER)
    const login = await svc.api('/auth/login', { method: 'POST', body: { username: WRITER.username, password: sha256(WRITER.password) } })
    writerToken = login.body.data.tokens.accessToken
    const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: String(reader.id) }, token: writerToken })
    conversationId = String(created.body.data.conversationId)
    shell = await startShell()
    await shell.until('return document.body.classList.contains("splash-done") && !!document.querySelector("[data-test=username] input")', 30_000)
    // This user has accepted the current terms: that dialog does not cover the page.
    const terms = String((await svc.api('/config?keys=termsVersion')).body?.data?.termsVersion ?? '')
    await shell.run(`if (${JSON.stringify(terms)}) localStorage.setItem('agreed_terms_version', ${JSON.stringify(terms)})`)
    await signInThroughForm(shell, READER)
  }, 120_000)

  afterAll(async () => {
    await shell?.close()
    await svc?.stop()
  })

  it('Copy on a message puts its text on the desktop clipboard', async () => {
    const text = `剪贴板 ${randomBytes(4).toString('hex')}`
    await svc.api('/messages/send', { method: 'POST', body: { conversationId, content: text, messageType: 'text' }, token: writerToken })
    expect(await desktopClipboard()).not.toBe(text)

    const item = `[data-test=conversation-item][data-conversation-id="${conversationId}"]`
    await shell.until(`return !!document.querySelector(${JSON.stringify(item)})`, 30_000)
    // Opening the conversation needs no gesture (a passing notice may cover the row).
    await shell.run(`document.querySelector(${JSON.stringify(item)}).click()`)
    const rowText = `[...document.querySelectorAll('[data-test=message] [data-test=message-text]')].find((e) => e.textContent === ${JSON.stringify(text)})`
    await shell.until(`return !!(${rowText})`, 30_000)
    await shell.until(`${GUIDE_OVER}
 return guideOver`, 15_000)
    // The menu opens on a right click; the copy entry is then clicked as a user clicks.
    await shell.run(`
      const el = ${rowText}
      const r = el.getBoundingClientRect()
      el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 4, clientY: r.top + 4 }))`)
    // Passing notices may lie over the menu for a moment: click once the entry is what a pointer
    // at its centre reaches.
    await shell.until(
      `const el = document.querySelector('.message-context-menu [data-menu-key="copy"]')
      if (!el) return false
      const r = el.getBoundingClientRect()
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('[data-menu-key="copy"]') === el`,
      15_000,
    )
    await shell.click('.message-context-menu [data-menu-key="copy"]')

    await expect.poll(desktopClipboard, { timeout: 10_000, interval: 200 }).toBe(text)
    await shell.until(`return document.body.textContent.includes('已复制到剪贴板')`)
  })

  it('Escape on the clear-choice dialog closes it and clears nothing', async () => {
    const text = `留下 ${randomBytes(4).toString('hex')}`
    await svc.api('/messages/send', { method: 'POST', body: { conversationId, content: text, messageType: 'text' }, token: writerToken })
    const rowText = `[...document.querySelectorAll('[data-test=message] [data-test=message-text]')].some((e) => e.textContent === ${JSON.stringify(text)})`
    await shell.until(`return ${rowText}`, 30_000)
    await shell.until(`${GUIDE_OVER}
 return guideOver && !!document.querySelector('[data-test=chat-more]')`, 15_000)
    // The menu and its entry are reached without a gesture (the menu slides in); the key press
    // below is the part that goes through the shell's own input path.
    await shell.run(`document.querySelector('[data-test=chat-more]').click()`)
    await shell.until(`const el = document.querySelector('.chat-more-menu__list [data-menu-key="clear"]'); if (el) el.click(); return !!el`, 15_000)
    const dialog = `[...document.querySelectorAll('[role=dialog]')].some((d) => d.querySelector('.clear-choice__prompt'))`
    // A dismissal in the dialog's first 180 ms is ignored by design (the opening click may land on
    // the backdrop), and this dialog mounts without an entrance to wait for: the page notes when it
    // first saw the dialog and the key goes once that guard has passed.
    await shell.until(`if (!(${dialog})) return false; window.__clearChoiceSeen ??= Date.now(); return Date.now() - window.__clearChoiceSeen > 250`, 15_000)
    await shell.press('\uE00C')
    await shell.until(`return !(${dialog}) && !document.querySelector('.velnor-mounted-dialog')`, 15_000)
    // Nothing was cleared: a later message arrives into the same view and the earlier one is still
    // there beside it.
    const later = `之后 ${randomBytes(4).toString('hex')}`
    await svc.api('/messages/send', { method: 'POST', body: { conversationId, content: later, messageType: 'text' }, token: writerToken })
    await shell.until(`return ${rowText.replace(JSON.stringify(text), JSON.stringify(later))}`, 30_000)
    expect(await shell.run<boolean>(`return ${rowText}`)).toBe(true)
  })
})
