import { afterEach, describe, expect, it, vi } from 'vitest'
import { createNameScheduler, idsToResolve, resolveNames } from './redPacketNames'

afterEach(() => vi.useRealTimers())

describe('red-packet names', () => {
  it('resolves only the sender and claimers the packet leaves unnamed, once each, never the viewer', () => {
    const packet = {
      senderId: 's1',
      senderProfile: { displayName: ' ' },
      claims: [
        { userId: 'u1', displayName: 'Bo' },
        { userId: 'u2' },
        { userId: 'u2', displayName: '' },
        { userId: 'me' },
        { userId: 42 },
      ],
    }
    expect(idsToResolve(packet, 'me')).toEqual(['s1', 'u2', '42'])
    expect(idsToResolve({ senderId: 's1', senderProfile: { displayName: 'Ann' } }, 'me')).toEqual([])
    expect(idsToResolve(null, 'me')).toEqual([])
  })

  it('takes local names first, asks the service four at a time and falls back to the last six characters', async () => {
    let open = 0
    let most = 0
    const asked: string[] = []
    const fetch = async (id: string) => {
      asked.push(id)
      open += 1
      most = Math.max(most, open)
      await new Promise((r) => setTimeout(r, 1))
      open -= 1
      if (id === 'user-failing-123456') throw new Error('500')
      return id === 'user-blank-abcdef' ? '  ' : `name-${id}`
    }
    const ids = ['local1', 'a', 'b', 'c', 'd', 'e', 'user-failing-123456', 'user-blank-abcdef']
    const names = await resolveNames(ids, { local: (id) => (id === 'local1' ? ' 小李 ' : ''), fetch })
    expect(most).toBe(4)
    expect(asked).not.toContain('local1')
    expect(names).toEqual({
      local1: '小李',
      a: 'name-a',
      b: 'name-b',
      c: 'name-c',
      d: 'name-d',
      e: 'name-e',
      'user-failing-123456': '123456',
      'user-blank-abcdef': 'abcdef',
    })
  })

  it('waits 120 ms after the last request and never runs two rounds at once', async () => {
    vi.useFakeTimers()
    let release: () => void = () => undefined
    const runs: number[] = []
    const s = createNameScheduler(() => {
      runs.push(Date.now())
      return new Promise<void>((r) => (release = r))
    })
    s.schedule()
    await vi.advanceTimersByTimeAsync(100)
    s.schedule() // restarts the wait
    await vi.advanceTimersByTimeAsync(100)
    expect(runs).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(20)
    expect(runs).toHaveLength(1)
    // Requested twice while the first round is out: one more round, after it ends.
    s.schedule()
    await vi.advanceTimersByTimeAsync(120)
    s.schedule()
    await vi.advanceTimersByTimeAsync(120)
    expect(runs).toHaveLength(1)
    release()
    await vi.advanceTimersByTimeAsync(0)
    expect(runs).toHaveLength(2)
    release()
    await vi.advanceTimersByTimeAsync(500)
    expect(runs).toHaveLength(2)
    // Cancelled before the wait ends: nothing runs.
    s.schedule()
    s.cancel()
    await vi.advanceTimersByTimeAsync(500)
    expect(runs).toHaveLength(2)
  })
})
