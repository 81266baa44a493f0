import { afterEach, describe, expect, it, vi } from 'vitest'
import { runPhase, runPhaseNow } from '@/core/lifecycle'
import { registerRequestSession } from '@/core/session'
import { wsClient } from './client'
import './setup'

const user = { id: 'u1' } as never

function session(token: string) {
  registerRequestSession({ accessToken: () => token, refresh: async () => ({}), clear: () => {} })
}

afterEach(() => registerRequestSession(null))

describe('the connection follows the session', () => {
  it('opens on sign-in and after a switch only while a token is held, and closes when the session ends', async () => {
    const connect = vi.spyOn(wsClient, 'connect').mockResolvedValue()
    const disconnect = vi.spyOn(wsClient, 'disconnect').mockResolvedValue()

    session('')
    await runPhase('signedIn', { user })
    expect(connect).not.toHaveBeenCalled()

    session('tok')
    await runPhase('signedIn', { user })
    await runPhase('accountSwitched', { userId: 'u2' })
    expect(connect).toHaveBeenCalledTimes(2)

    runPhaseNow('sessionClosing', undefined)
    expect(disconnect).toHaveBeenCalledTimes(1)
  })

  it('does not open a second socket when one is already up', async () => {
    const connect = vi.spyOn(wsClient, 'connect').mockResolvedValue()
    session('tok')
    wsClient.isConnected = true
    try {
      await runPhase('signedIn', { user })
    } finally {
      wsClient.isConnected = false
    }
    expect(connect).not.toHaveBeenCalled()
  })
})
