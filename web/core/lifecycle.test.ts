import { afterEach, describe, expect, it, vi } from 'vitest'
import { onPhase, phaseSteps, runPhase, runPhaseNow, type Phase, type PhaseHandler } from './lifecycle'

const offs: Array<() => void> = []
function sub<K extends Phase>(phase: K, run: PhaseHandler<K>, opts: { order: number; name: string }) {
  offs.push(onPhase(phase, run, opts))
}
afterEach(() => {
  while (offs.length) offs.pop()!()
})

describe('lifecycle', () => {
  it('runs subscribers by order, equal orders in subscription order, with the caller\'s own steps among them', async () => {
    const seen: string[] = []
    sub('accountSwitched', () => void seen.push('badges'), { order: 20, name: 'badges' })
    sub('accountSwitched', () => void seen.push('socket'), { order: 10, name: 'socket' })
    sub('accountSwitched', () => void seen.push('badges-2'), { order: 20, name: 'badges-2' })
    await runPhase('accountSwitched', { userId: '1' }, [{ order: 15, name: 'link', run: () => void seen.push('link') }])
    expect(seen).toEqual(['socket', 'link', 'badges', 'badges-2'])
    expect(phaseSteps('accountSwitched')).toEqual(['socket', 'badges', 'badges-2'])
  })

  it('awaits each step before the next and hands every step the payload', async () => {
    const seen: string[] = []
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    sub('signedIn', async ({ user }) => {
      await gate
      seen.push(`slow ${user.id}`)
    }, { order: 10, name: 'slow' })
    sub('signedIn', ({ user }) => void seen.push(`next ${user.id}`), { order: 20, name: 'next' })
    const run = runPhase('signedIn', { user: { id: 'u1' } as never })
    await Promise.resolve()
    expect(seen).toEqual([])
    release()
    await run
    expect(seen).toEqual(['slow u1', 'next u1'])
  })

  it('a failing subscriber is logged and the others still run, awaited or not', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const seen: string[] = []
    sub('accountChanged', () => void seen.push('message'), { order: 10, name: 'message' })
    sub('accountChanged', () => {
      throw new Error('boom')
    }, { order: 20, name: 'contact' })
    sub('accountChanged', async () => {
      throw new Error('late boom')
    }, { order: 25, name: 'late' })
    sub('accountChanged', () => void seen.push('settings'), { order: 70, name: 'settings' })
    runPhaseNow('accountChanged', undefined)
    expect(seen).toEqual(['message', 'settings'])
    await runPhase('accountChanged', undefined)
    expect(seen).toEqual(['message', 'settings', 'message', 'settings'])
    await vi.waitFor(() => expect(warn).toHaveBeenCalledTimes(4))
    expect(warn.mock.calls.map((c) => String(c[0])).sort()).toEqual([
      '[lifecycle] accountChanged: contact failed:',
      '[lifecycle] accountChanged: contact failed:',
      '[lifecycle] accountChanged: late failed:',
      '[lifecycle] accountChanged: late failed:',
    ])
  })

  it('runs synchronously when asked, so a reset has happened when the call returns', () => {
    const seen: string[] = []
    sub('sessionClosing', () => void seen.push('socket closed'), { order: 10, name: 'socket' })
    runPhaseNow('sessionClosing', undefined)
    expect(seen).toEqual(['socket closed'])
  })

  it('an unsubscribed step no longer runs', async () => {
    const seen: string[] = []
    const off = onPhase('signedOut', () => void seen.push('x'), { order: 1, name: 'x' })
    off()
    await runPhase('signedOut', { userId: '1' })
    expect(seen).toEqual([])
  })
})
