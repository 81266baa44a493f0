import { describe, expect, it, vi } from 'vitest'
import { appEvents } from './events'

describe('app event bus', () => {
  it('a failing listener is logged, the others still hear the event, and emit settles after async listeners', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const heard: string[] = []
    const offs = [
      appEvents.on('bundleUpdated', () => {
        throw new Error('boom')
      }),
      appEvents.on('bundleUpdated', async ({ version }) => {
        await Promise.resolve()
        heard.push(`async ${version}`)
      }),
      appEvents.on('bundleUpdated', ({ version }) => void heard.push(`sync ${version}`)),
    ]
    await appEvents.emit('bundleUpdated', { version: '1.2.0' })
    expect(heard).toEqual(['sync 1.2.0', 'async 1.2.0'])
    expect(warn).toHaveBeenCalledOnce()
    offs.forEach((off) => off())
    await appEvents.emit('bundleUpdated', { version: '1.3.0' })
    expect(heard).toHaveLength(2)
    expect(appEvents.listenerCount('bundleUpdated')).toBe(0)
  })
})
