import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

import {
  accountSessionsRevision,
  bootstrapTabFromSharedSessions,
  getAccountInstallId,
  listAccountSessions,
  upsertAccountSession,
  ACCOUNT_SESSIONS_KEY,
  INSTALL_ID_KEY,
  type AccountSession,
} from './accountSessions'
import {
  ensureAccountLinkReady,
  isAccessTokenUsableForLink,
  resetAccountLinkStateForTests,
  syncAccountLinkToServer,
} from './accountLink'
import { service } from '@/core/request'
import { fakeJwt, fakeService, ok } from '@/core/testSupport'
import { initWebAuthMode } from './authStart'
import {
  getLastLoginUsername,
  getRefreshToken,
  getToken,
  isAccountListSupported,
  migrateLegacyTokens,
  onTokenChange,
  resetAuthModeForTests,
  setLastLoginUsername,
  setToken,
  TOKEN_KEYS,
} from './tokens'

const DESKTOP_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)'
const ANDROID_UA = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120 Mobile'

function host(kind: 'desktop-shell' | 'mobile-shell' | 'browser') {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(kind === 'mobile-shell' ? ANDROID_UA : DESKTOP_UA)
  if (kind === 'browser') delete (window as { __VELNOR_SHELL__?: unknown }).__VELNOR_SHELL__
  else
    (window as { __VELNOR_SHELL__?: unknown }).__VELNOR_SHELL__ = {
      invoke: async (cmd: string) => {
        if (cmd === 'plugin:os|arch') return 'x86_64'
        throw new Error('not granted')
      },
    }
}

function session(userId: string, updatedAt: number, accessToken = `at-${userId}`): AccountSession {
  return {
    userId,
    username: `u${userId}`,
    nickname: `n${userId}`,
    avatar: '',
    accessToken,
    refreshToken: `rt-${userId}`,
    userInfo: { id: userId, username: `u${userId}` },
    lastLoginUsername: `u${userId}`,
    updatedAt,
  }
}

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  resetAuthModeForTests(null)
  resetAccountLinkStateForTests()
})
afterEach(() => {
  delete (window as { __VELNOR_SHELL__?: unknown }).__VELNOR_SHELL__
})

describe('auth mode', () => {
  it('desktop shell: tokens move from local storage into this window, the account list stays shared', async () => {
    host('desktop-shell')
    localStorage.setItem(TOKEN_KEYS.ACCESS_TOKEN, 'a1')
    localStorage.setItem(TOKEN_KEYS.REFRESH_TOKEN, 'r1')
    sessionStorage.setItem(ACCOUNT_SESSIONS_KEY, JSON.stringify([session('7', 1)]))
    await initWebAuthMode()
    expect(isAccountListSupported()).toBe(true)
    expect(sessionStorage.getItem(TOKEN_KEYS.ACCESS_TOKEN)).toBe('a1')
    expect(localStorage.getItem(TOKEN_KEYS.ACCESS_TOKEN)).toBeNull()
    expect(localStorage.getItem(TOKEN_KEYS.REFRESH_TOKEN)).toBeNull()
    expect(getToken()).toBe('a1')
    expect(getRefreshToken()).toBe('r1')
    expect(JSON.parse(localStorage.getItem(ACCOUNT_SESSIONS_KEY)!)).toHaveLength(1)
    expect(sessionStorage.getItem(ACCOUNT_SESSIONS_KEY)).toBeNull()
  })

  it('mobile shell: tokens are shared through local storage and there is no account list', async () => {
    host('mobile-shell')
    sessionStorage.setItem(TOKEN_KEYS.ACCESS_TOKEN, 'a1')
    await initWebAuthMode()
    expect(isAccountListSupported()).toBe(false)
    expect(localStorage.getItem(TOKEN_KEYS.ACCESS_TOKEN)).toBe('a1')
    expect(sessionStorage.getItem(TOKEN_KEYS.ACCESS_TOKEN)).toBeNull()
    upsertAccountSession({ id: '1', username: 'x' }, { accessToken: 'a1' })
    expect(localStorage.getItem(ACCOUNT_SESSIONS_KEY)).toBeNull()
    expect(listAccountSessions()).toEqual([])
  })

  it('shared mode announces token changes; tab-isolated mode does not', async () => {
    host('mobile-shell')
    await initWebAuthMode()
    const seen: (string | null)[] = []
    const off = onTokenChange((t) => seen.push(t))
    setToken('t2')
    off()
    setToken('t3')
    expect(seen).toEqual(['t2'])

    host('browser')
    resetAuthModeForTests(null)
    await initWebAuthMode()
    const seen2: (string | null)[] = []
    const off2 = onTokenChange((t) => seen2.push(t))
    setToken('t4')
    off2()
    expect(seen2).toEqual([])
  })

  it('legacy keys become the current ones without overwriting newer tokens', async () => {
    host('browser')
    await initWebAuthMode()
    localStorage.setItem('velnor_token', 'legacy-a')
    localStorage.setItem('refresh_token', 'legacy-r')
    localStorage.setItem('user_info', '{"id":1}')
    migrateLegacyTokens()
    expect(getToken()).toBe('legacy-a')
    expect(getRefreshToken()).toBe('legacy-r')
    expect(localStorage.getItem('velnor_token')).toBeNull()
    expect(localStorage.getItem('refresh_token')).toBeNull()
    expect(localStorage.getItem('user_info')).toBeNull()

    localStorage.setItem('velnor_token', 'older')
    migrateLegacyTokens()
    expect(getToken()).toBe('legacy-a')
    expect(localStorage.getItem('velnor_token')).toBeNull()
  })

  it.each(['desktop-shell', 'mobile-shell', 'browser'] as const)(
    '%s: the remembered sign-in name stays in local storage through start-ups and a restart',
    async (kind) => {
      host(kind)
      await initWebAuthMode()
      setLastLoginUsername('alice')
      // The next start of the client, then a restart (per-window storage is gone).
      resetAuthModeForTests(null)
      await initWebAuthMode()
      expect(localStorage.getItem(TOKEN_KEYS.LAST_LOGIN_USERNAME)).toBe('alice')
      expect(sessionStorage.getItem(TOKEN_KEYS.LAST_LOGIN_USERNAME)).toBeNull()
      sessionStorage.clear()
      resetAuthModeForTests(null)
      await initWebAuthMode()
      expect(getLastLoginUsername()).toBe('alice')
      expect(localStorage.getItem(TOKEN_KEYS.LAST_LOGIN_USERNAME)).toBe('alice')
    },
  )
})

describe('account sessions', () => {
  beforeEach(() => host('desktop-shell'))

  it('restart restores the active account, not the newest', async () => {
    localStorage.setItem(ACCOUNT_SESSIONS_KEY, JSON.stringify([session('1', 100), session('2', 200)]))
    localStorage.setItem('velnor_active_account_user_id', '1')
    await initWebAuthMode()
    expect(getToken()).toBe('at-1')
    expect(getRefreshToken()).toBe('rt-1')
    expect(bootstrapTabFromSharedSessions()).toBe(false) // a window with a token keeps it
  })

  it('restart without an active id takes the newest session', async () => {
    localStorage.setItem(ACCOUNT_SESSIONS_KEY, JSON.stringify([session('1', 300), session('2', 200)]))
    await initWebAuthMode()
    expect(getToken()).toBe('at-1')
  })

  it('unreadable list reads as empty', async () => {
    localStorage.setItem(ACCOUNT_SESSIONS_KEY, '{not json')
    await initWebAuthMode()
    expect(listAccountSessions()).toEqual([])
    expect(getToken()).toBeNull()
  })

  it('upsert with unchanged tokens and names writes nothing', async () => {
    await initWebAuthMode()
    const user = { id: '5', username: 'eve', profile: { nickname: 'Eve' } }
    upsertAccountSession(user, { accessToken: 'a', refreshToken: 'r' })
    const stored = localStorage.getItem(ACCOUNT_SESSIONS_KEY)
    const rev = accountSessionsRevision.value
    upsertAccountSession({ ...user, avatar: undefined }, { accessToken: 'a', refreshToken: 'r' })
    expect(localStorage.getItem(ACCOUNT_SESSIONS_KEY)).toBe(stored)
    expect(accountSessionsRevision.value).toBe(rev)
    upsertAccountSession(user, { accessToken: 'a2', refreshToken: 'r' })
    expect(accountSessionsRevision.value).toBe(rev + 1)
    expect(listAccountSessions()[0]).toMatchObject({ userId: '5', nickname: 'Eve', accessToken: 'a2' })
  })

  it('lists the active account first, then newest first', async () => {
    localStorage.setItem(ACCOUNT_SESSIONS_KEY, JSON.stringify([session('1', 100), session('2', 300), session('3', 200)]))
    expect(listAccountSessions('1').map((s) => s.userId)).toEqual(['1', '2', '3'])
    expect(listAccountSessions('3').map((s) => s.userId)).toEqual(['3', '2', '1'])
  })

  it('a short stored install id is replaced', () => {
    localStorage.setItem(INSTALL_ID_KEY, 'abcde')
    const id = getAccountInstallId()
    expect(id).toMatch(/^[0-9a-f]{32}$/)
    expect(getAccountInstallId()).toBe(id)
  })
})

describe('account link', () => {
  beforeEach(async () => {
    host('desktop-shell')
    await initWebAuthMode()
  })

  it('token usability for linking', () => {
    const now = Math.floor(Date.now() / 1000)
    expect(isAccessTokenUsableForLink('')).toBe(false)
    expect(isAccessTokenUsableForLink('opaque')).toBe(true)
    expect(isAccessTokenUsableForLink(fakeJwt({ userId: '1' }))).toBe(true)
    expect(isAccessTokenUsableForLink(fakeJwt({ userId: '1', exp: now + 20 }))).toBe(false)
    expect(isAccessTokenUsableForLink(fakeJwt({ userId: '1', exp: now + 120 }))).toBe(true)
  })

  it('members decide whether the account is linked; the link uses the account own token without refresh', async () => {
    const token = fakeJwt({ userId: '9' })
    let members: unknown = ['1']
    const svc = fakeService(() => ok(members === undefined ? {} : { members }))
    service.defaults.adapter = svc.adapter
    expect(await syncAccountLinkToServer({ accessToken: token, force: true })).toBe(false)
    members = undefined
    expect(await syncAccountLinkToServer({ accessToken: token, force: true })).toBe(true)
    const call = svc.calls[0]
    expect(call.headers.authorization).toBe(`Bearer ${token}`)
    expect(call.data).toMatchObject({ installId: getAccountInstallId(), accessToken: token })
  })

  it('two ensure calls within a minute make one link call', async () => {
    setToken(fakeJwt({ userId: '9' }))
    const svc = fakeService(() => ok({ members: ['9'] }))
    service.defaults.adapter = svc.adapter
    expect(await ensureAccountLinkReady()).toBe(true)
    expect(await ensureAccountLinkReady()).toBe(true)
    expect(svc.count('/auth/accounts/link')).toBe(1)
    await ensureAccountLinkReady({ force: true })
    expect(svc.count('/auth/accounts/link')).toBe(2)
  })
})
