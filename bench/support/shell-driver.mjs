// The shell's test build under WebKitWebDriver, for the benches: scripts in its page, and a
// sign-in that leaves the saved session in the given home (XDG folders), where the release build
// then finds it.
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'
import { sleep } from './processes.mjs'

export async function freePort() {
  const s = createServer()
  await new Promise((r) => s.listen(0, '127.0.0.1', r))
  const port = s.address().port
  await new Promise((r) => s.close(r))
  return port
}

// `args`: more of the shell's test-build arguments, e.g. '--user-rendering' to render in software
// as a user's window does (under automation the shell keeps GL for the e2e screenshots).
export async function openShellSession(shellBin, env, { args = [] } = {}) {
  const port = await freePort()
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: 'ignore', env })
  const base = `http://127.0.0.1:${port}`
  const stopDriver = async () => {
    driver.kill('SIGTERM')
    await new Promise((r) => (driver.exitCode !== null ? r() : driver.once('exit', r)))
  }
  try {
    for (let end = Date.now() + 15_000; !(await fetch(`${base}/status`).then((r) => r.ok, () => false));) {
      if (Date.now() > end) throw new Error('WebKitWebDriver did not start')
      await sleep(50)
    }
    const created = await (await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: shellBin, args: ['--automation', ...args] } } } }),
    })).json()
    const id = created.value?.sessionId
    if (!id) throw new Error(`no WebDriver session: ${JSON.stringify(created.value)}`)
    const post = async (path, body) => {
      const res = await fetch(`${base}/session/${id}${path}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) })
      const r = await res.json()
      if (!res.ok) throw new Error(`WebDriver ${path}: ${r.value?.message || r.value?.error || res.status}`)
      return r.value
    }
    const session = {
      /** WebKitWebDriver's pid: the shell it starts is a child of it. */
      driverPid: driver.pid,
      setRect: (rect) => post('/window/rect', rect),
      run: (script, args = []) => post('/execute/sync', { script, args }),
      /** A pointer click through WebDriver's input, as a user's: the page gets its pointer events. */
      async click(selector, ms = 10_000) {
        // Tried again while the page is still settling (an element not yet interactable).
        for (let end = Date.now() + ms; ;) {
          try {
            const el = await post('/element', { using: 'css selector', value: selector })
            return await post(`/element/${Object.values(el)[0]}/click`, {})
          } catch (e) {
            if (Date.now() > end) throw e
            await sleep(100)
          }
        }
      },
      // An async function body; its result (or thrown text) comes back.
      async runAsync(body, args = []) {
        const script = `const done = arguments[arguments.length - 1];
          (async () => { ${body} })().then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.message || e) }))`
        await post('/timeouts', { script: 600_000 })
        const r = await post('/execute/async', { script, args })
        if (r.error) throw new Error(r.error)
        return r.ok
      },
      async until(script, ms = 30_000) {
        for (let end = Date.now() + ms; ;) {
          if ((await session.run(script).catch(() => false)) === true) return
          if (Date.now() > end) throw new Error(`shell: timed out waiting for ${script}`)
          await sleep(100)
        }
      },
      async close() {
        await fetch(`${base}/session/${id}`, { method: 'DELETE' }).catch(() => undefined)
        await stopDriver()
      },
    }
    return session
  } catch (e) {
    await stopDriver()
    throw e
  }
}

/**
 * On the shell's sign-in page: the terms taken as agreed, the form filled, and submitted with a
 * pointer click as a user submits it. A click from a script would count as the user's activation
 * without the pointer and key events a user's touches bring, so what the page sets up on the first
 * of those (the audio output for the message sound) would fall into whatever is measured next.
 */
export async function submitSignIn(shell, { username, password, termsVersion }) {
  await shell.run('localStorage.setItem("agreed_terms_version", arguments[0])', [termsVersion])
  // The one-time guide to the system's notification settings opens 3 s after start-up over the
  // form: put off ("稍后") as a user would, and waited out. Its key is set once it is over.
  await shell.until(`const guide = [...document.querySelectorAll('.velnor-confirm-panel')].find((p) => p.textContent.includes('开启系统通知'))
    const later = guide && [...guide.querySelectorAll('button')].find((b) => b.textContent.trim() === '稍后')
    if (later) later.click()
    return !guide && !!localStorage.getItem('notification-permission-asked')`, 15_000)
  await shell.run(`
    const fill = (sel, v) => { const el = document.querySelector(sel); el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })) }
    fill('[data-test=username] input', arguments[0])
    fill('[data-test=password] input', arguments[1])`, [username, password])
  // A page that asked for the terms before they were set above shows them over the form: agreed.
  if (await shell.run('return !!document.querySelector("[data-terms-overlay]")')) {
    await shell.click('[data-terms-overlay] .terms-dialog__button')
    await shell.until('return !document.querySelector("[data-terms-overlay]")', 10_000)
  }
  await shell.click('button[data-test=submit]')
}

export async function signInShell(shellBin, env, { username, password, termsVersion }) {
  const shell = await openShellSession(shellBin, env)
  try {
    await shell.until('return document.readyState === "complete" && !!document.querySelector("[data-test=username] input")')
    await submitSignIn(shell, { username, password, termsVersion })
    await shell.until('return performance.getEntriesByName("conversation-list-painted").length > 0')
    // Local storage reaches the disk a moment after it is written.
    await sleep(1500)
  } finally {
    await shell.close()
  }
}
