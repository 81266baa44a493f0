// The tray in the real shell: set up at start, so the web content's syncs find it, and the
// payload is decoded as the commands define it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startShell, type Shell } from '../support/webdriver'

describe('tray commands in the real shell', () => {
  let shell: Shell

  beforeAll(async () => {
    shell = await startShell()
  })
  afterAll(async () => {
    await shell?.close()
  })

  const sync = (args: unknown) => shell.call('return await invoke("sync_tray_state", arguments[0])', args)
  const payload = { tooltip: 'Orvane · alice', statusLine: 'alice', showLabel: '显示', quitLabel: '退出', unreadTotal: 120 }

  it('accepts the state as an object or as five values in order', async () => {
    expect(await sync({ payload })).toBeNull()
    expect(await sync({ payload: ['Orvane', null, 'Show', 'Quit', 0] })).toBeNull()
  })

  it('refuses what does not decode, naming the argument', async () => {
    const refused = async (args: unknown, text: string) => {
      const r = (await sync(args)) as { error?: string } | null
      expect(r?.error).toContain('payload')
      expect(r?.error).toContain(text)
    }
    await refused(payload, 'missing required key payload')
    await refused({ payload: ['Orvane', null, 'Show', 'Quit'] }, 'invalid length 4')
    await refused({ payload: { ...payload, unreadTotal: -1 } }, 'expected u32')
    await refused({ payload: { ...payload, unreadTotal: 1.5 } }, 'expected u32')
    await refused({ payload: { ...payload, unreadTotal: 4294967296 } }, 'expected u32')
  })
})
