// The realtime connection inside the real shell: after sign-in it runs over the shell's
// WebSocket plug-in (the page's own WebSocket is never used), and it reconnects through the
// plug-in after the service closes it. The devservice listens on the address the shell was
// built to call.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { shellServicePort, signInThroughForm, startShell, type Shell } from '../support/webdriver'

const USER = { username: 'rtshell', password: 'abc12345', nickname: 'Shell' }


describe('realtime connection in the shell', () => {
  let svc: DevService
  let shell: Shell

  const sockets = () => svc.hooks.socketCount(USER.username)
  const poll = <T>(fn: () => Promise<T>, timeout = 45_000) => expect.poll(fn, { timeout, interval: 250 })

  beforeAll(async () => {
    svc = await startDevService({ port: shellServicePort(), web: false })
    await svc.hooks.createUser(USER)
    shell = await startShell()
    await shell.until('return document.body.classList.contains("splash-done") && !!document.querySelector("[data-test=username] input")', 30_000)
    // Count the page's own sockets from here on: the connection must not use them.
    await shell.run(`
      const Native = window.WebSocket
      window.__pageSockets = 0
      window.WebSocket = function (...args) { window.__pageSockets++; return new Native(...args) }`)
    await signInThroughForm(shell, USER)
  }, 120_000)

  afterAll(async () => {
    await shell?.close()
    await svc?.stop()
  })

  it('opens through the WebSocket plug-in after sign-in', async () => {
    await poll(sockets).toBe(1)
    expect(await shell.run('return window.__pageSockets')).toBe(0)
  })

  it('reconnects through the plug-in after the service closes the socket', async () => {
    await poll(sockets).toBe(1)
    expect(await svc.hooks.closeSockets(USER.username, 1008)).toBe(1)
    // The plug-in transport reconnects whatever the close code.
    await poll(async () => (await svc.hooks.requestCount('/ws/ticket', 'POST')) >= 2).toBe(true)
    await poll(sockets).toBe(1)
    expect(await shell.run('return window.__pageSockets')).toBe(0)
  }, 60_000)
})
