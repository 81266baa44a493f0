import { beforeEach, describe, expect, it, vi } from 'vitest'
import { resetRequestStateForTests, service } from '@/core/request'
import { fakeJwt, fakeService, ok } from '@/core/testSupport'
import './setup'
import { askUserEarly, takeEarlyUser } from './earlyUser'
import { resetAuthModeForTests, setToken } from './tokens'

const tok = fakeJwt({ userId: '1' })

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  resetAuthModeForTests(true)
  resetRequestStateForTests()
})

describe('the early user request', () => {
  it('is taken once, by a load with the same token', async () => {
    const svc = fakeService(() => ok({ id: '1' }))
    service.defaults.adapter = svc.adapter
    setToken(tok)
    askUserEarly()
    expect(await takeEarlyUser(tok)).toMatchObject({ success: true, data: { id: '1' } })
    expect(await takeEarlyUser(tok)).toBeNull()
    expect(svc.count('/users/me')).toBe(1)
  })

  it.each([
    ['another token', () => ok({ id: '1' }), 'other'],
    ['a refused token (no refresh tried)', () => ({ status: 401, body: {} }), tok],
    ['a service fault', () => ({ status: 500, body: {} }), tok],
  ] as const)('is not taken with %s', async (_n, reply, takenWith) => {
    const svc = fakeService(reply)
    service.defaults.adapter = svc.adapter
    setToken(tok)
    askUserEarly()
    expect(await takeEarlyUser(takenWith)).toBeNull()
    await vi.waitFor(() => expect(svc.calls.map((c) => c.url)).toEqual(['/users/me']))
  })

  it('is not asked without a held token', async () => {
    const svc = fakeService(() => ok({}))
    service.defaults.adapter = svc.adapter
    askUserEarly()
    expect(await takeEarlyUser('')).toBeNull()
    await new Promise((r) => setTimeout(r, 0))
    expect(svc.calls).toEqual([])
  })
})
