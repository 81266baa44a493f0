import { beforeEach, describe, expect, it, vi } from 'vitest'
import { AxiosError } from 'axios'
import { getApiBaseUrl, getApiOrigin, resolveApiUrl } from './apiBase'
import { ApiError, isEnvelopeSuccess } from './apiResult'
import { appEvents } from './events'
import { setLocale } from './i18n'
import { registerNavigator, type RouteLike } from './navigation'
import { EXPIRED_TEXT, rawRequest, request, resetRequestStateForTests, service, silentRequest } from './request'
import { registerRequestSession } from './session'
import { nativeHttpAdapter } from './shellTransport'
import { fakeService, ok, type FakeHandler } from './testSupport'
import { toast } from './toast'

// The router and the session are registered by their owners at start-up; here, small stand-ins
// that keep the token in a variable and refresh it through the service like the real one.
const nav = vi.hoisted(() => ({ route: { name: 'Messages', path: '/messages' } as RouteLike }))
const replaceRoute = vi.fn(async (to: string | { name: string }) => {
  nav.route = typeof to === 'string' ? { name: '', path: to } : { name: to.name, path: '/login' }
})
registerNavigator({ current: () => nav.route, replace: (to) => replaceRoute(to) })

const held = { token: '', refresh: '' }
registerRequestSession({
  accessToken: () => held.token || null,
  async refresh() {
    const r = await silentRequest<{ data: { accessToken: string; refreshToken?: string } }>({
      url: '/auth/refresh',
      method: 'POST',
      data: { refreshToken: held.refresh },
    })
    held.token = r.data.accessToken
  },
  clear() {
    held.token = ''
    held.refresh = ''
  },
  headers: (url): Record<string, string> => (/^\/?auth\//.test(url) ? {} : { 'X-Session-Extra': 'yes' }),
})

let toastError: ReturnType<typeof vi.spyOn>

function use(handler: FakeHandler) {
  const svc = fakeService(handler)
  service.defaults.adapter = svc.adapter
  return svc
}

beforeEach(() => {
  setLocale('zh-CN')
  resetRequestStateForTests()
  held.token = ''
  held.refresh = ''
  toastError = vi.spyOn(toast, 'error').mockReturnValue(1)
  replaceRoute.mockClear()
  nav.route = { name: 'Messages', path: '/messages' }
  localStorage.clear()
  delete (window as { __VELNOR_SHELL__?: unknown }).__VELNOR_SHELL__
})

describe('reply envelope and status table', () => {
  it.each([
    ['code 200', { code: 200, data: 1 }, true],
    ['code 201', { code: 201 }, true],
    ['code 0', { code: 0 }, true],
    ['success true beside another code', { code: 500, success: true }, true],
    ['neither code nor success', { data: { a: 1 } }, true],
    ['code 400', { code: 400, message: 'x' }, false],
    ['success false', { success: false }, false],
    ['text body', 'plain', true],
    ['array body', [1, 2], true],
  ])('%s', (_name, body, expected) => {
    expect(isEnvelopeSuccess(body)).toBe(expected)
  })

  // [label, url, status, body, silent, toast text or null, rejects]
  const table: [string, string, number, unknown, boolean, string | null, boolean][] = [
    ['2xx with a success envelope resolves its body', '/x', 200, { code: 200, success: true, data: { a: 1 } }, false, null, false],
    ['2xx with success beside another code resolves', '/x', 200, { code: 500, success: true }, false, null, false],
    ['2xx without code or success resolves', '/x', 201, { data: [1] }, false, null, false],
    ['2xx text body resolves', '/x', 200, 'plain', false, null, false],
    ['2xx with failing envelope shows its text', '/x', 200, { code: 400, message: 'x' }, false, 'x', true],
    ['2xx failing envelope prefers error.message', '/x', 200, { code: 400, message: 'm', error: { message: 'e' } }, false, 'e', true],
    ['2xx failing envelope without text', '/x', 200, { success: false }, false, '请求失败', true],
    ['2xx failing envelope on an article', '/articles/12', 200, { code: 404, message: 'Article deleted' }, false, '文章不存在', true],
    ['2xx failing envelope, silent', '/x', 200, { code: 400, message: 'x' }, true, null, true],
    ['403 plain', '/x', 403, {}, false, '权限不足，无法访问该资源', true],
    ['403 with service text', '/x', 403, { message: '不能这样做' }, false, '不能这样做', true],
    ['403 not in group stays quiet', '/x', 403, { message: 'NOT_IN_GROUP' }, false, null, true],
    ['403 group view refusal stays quiet', '/x', 403, { message: '无权限查看此群组' }, false, null, true],
    ['404', '/x', 404, {}, false, '请求的资源不存在', true],
    ['404 on an article', '/articles/abc', 404, { message: 'gone' }, false, '文章不存在', true],
    ['422', '/x', 422, {}, false, '请求参数错误', true],
    ['500', '/x', 500, {}, false, '服务器内部错误，请稍后重试', true],
    ['500 silent', '/x', 500, {}, true, null, true],
    ['502', '/x', 502, {}, false, '网关错误，请检查网络连接', true],
    ['503', '/x', 503, {}, false, '服务暂时不可用，请稍后重试', true],
    ['other status', '/x', 418, {}, false, '请求失败 (418)', true],
  ]
  it.each(table)('%s', async (_label, url, status, body, silent, toastText, rejects) => {
    use(() => ({ status, body }))
    const p = silent ? silentRequest({ url }) : request({ url })
    if (rejects) await expect(p).rejects.toBeInstanceOf(ApiError)
    else await expect(p).resolves.toEqual(body)
    if (toastText === null) expect(toastError).not.toHaveBeenCalled()
    else expect(toastError).toHaveBeenCalledExactlyOnceWith(toastText)
  })

  it('rejects a failing envelope with its text as message and the body as data', async () => {
    const body = { code: 400, message: 'x' }
    use(() => ({ status: 200, body }))
    const err = await silentRequest({ url: '/x' }).catch((e) => e)
    expect(err).toBeInstanceOf(ApiError)
    expect(err.message).toBe('x')
    expect(err.data).toEqual(body)
  })

  it("a refusal carries the service's error code and status in the one error type", async () => {
    use(() => ({ status: 409, body: { code: 409, success: false, message: '用户名已存在', meta: { errorCode: 'USERNAME_EXISTS' } } }))
    const err = await silentRequest({ url: '/auth/register', method: 'POST' }).catch((e) => e)
    expect(err).toBeInstanceOf(ApiError)
    expect(err).toMatchObject({ message: '用户名已存在', status: 409, errorCode: 'USERNAME_EXISTS' })
  })

  it.each([
    ['time-out', new AxiosError('timeout of 5ms exceeded', 'ECONNABORTED'), '请求超时，请检查网络连接'],
    ['network error', new AxiosError('Network Error', 'ERR_NETWORK'), '网络连接失败，请检查网络设置'],
    ['anything else', new AxiosError('socket hang up', 'ECONNRESET'), '网络错误，请稍后重试'],
  ])('no response: %s', async (_n, error, text) => {
    service.defaults.adapter = async (config) => {
      error.config = config
      throw error
    }
    const err = await request({ url: '/x' }).catch((e) => e)
    expect(err).toBeInstanceOf(ApiError)
    expect(err).toMatchObject({ code: error.code, status: undefined })
    expect(toastError).toHaveBeenCalledExactlyOnceWith(text)
  })

  const notMember = { status: 403, body: { code: 403, success: false, message: '无权限访问该企业', meta: { errorCode: 'NOT_ENTERPRISE_MEMBER' } } }

  it('403 on an enterprise the user lost: announces it, drops the stored enterprise and leaves the enterprise page, even silently', async () => {
    const heard: string[] = []
    const off = appEvents.on('enterpriseAccessLost', ({ text }) => {
      heard.push(`${text} stored=${localStorage.getItem('currentEnterpriseId')}`)
    })
    localStorage.setItem('currentEnterpriseId', 'e1')
    nav.route = { name: 'EnterpriseMembersPage', path: '/enterprise/members' }
    use(() => notMember)
    await expect(silentRequest({ url: '/users/current-enterprise', method: 'PUT' })).rejects.toBeTruthy()
    off()
    // The enterprise's owner hears it before the stored id goes, so it can restore another.
    expect(heard).toEqual(['无权限访问该企业 stored=e1'])
    expect(localStorage.getItem('currentEnterpriseId')).toBeNull()
    expect(replaceRoute).toHaveBeenCalledWith('/enterprise/overview')
    expect(toastError).not.toHaveBeenCalled()
  })

  it('the enterprise refusal is told by its code: the same text without the code is a plain 403', async () => {
    localStorage.setItem('currentEnterpriseId', 'e1')
    use(() => ({ status: 403, body: { message: '无权限访问该企业' } }))
    await expect(request({ url: '/x' })).rejects.toBeTruthy()
    expect(localStorage.getItem('currentEnterpriseId')).toBe('e1')
    expect(toastError).toHaveBeenCalledExactlyOnceWith('无权限访问该企业')
    toastError.mockClear()
    use(() => notMember)
    await expect(request({ url: '/x' })).rejects.toBeTruthy()
    expect(localStorage.getItem('currentEnterpriseId')).toBeNull()
    expect(toastError).toHaveBeenCalledExactlyOnceWith('无权限访问该企业')
  })
})

describe('request headers', () => {
  it("sends the session's bearer and headers, the locale and a stable device id", async () => {
    held.token = 'tok-1'
    setLocale('en-US')
    const svc = use(() => ok())
    await request({ url: '/users/me' })
    await request({ url: '/auth/login', method: 'POST' })
    const [me, login] = svc.calls
    expect(me.headers.authorization).toBe('Bearer tok-1')
    expect(me.headers['x-locale']).toBe('en-US')
    expect(me.headers['x-device-id']).toMatch(/^[0-9a-f]{32}$/)
    expect(login.headers['x-device-id']).toBe(me.headers['x-device-id'])
    expect(me.headers['x-session-extra']).toBe('yes')
    expect(login.headers['x-session-extra']).toBeUndefined()
  })

  it('a raw call carries the same headers and hands back any status as it came, without toast or refresh', async () => {
    held.token = 'tok-2'
    held.refresh = 'r'
    const svc = use((c) => (c.url === '/a' ? { status: 401, body: { success: false, message: 'no' } } : { status: 200, body: { code: 500, message: 'x' } }))
    await expect(rawRequest({ url: '/a' })).resolves.toEqual({ status: 401, data: { success: false, message: 'no' } })
    await expect(rawRequest({ url: '/b' })).resolves.toEqual({ status: 200, data: { code: 500, message: 'x' } })
    expect(svc.count('/auth/refresh')).toBe(0)
    expect(toastError).not.toHaveBeenCalled()
    expect(svc.calls[0].headers).toMatchObject({ authorization: 'Bearer tok-2', 'x-session-extra': 'yes', 'x-locale': 'zh-CN' })
    service.defaults.adapter = async (config) => {
      throw new AxiosError('Network Error', 'ERR_NETWORK', config)
    }
    await expect(rawRequest({ url: '/c' })).rejects.toMatchObject({ code: 'ERR_NETWORK' })
  })

  it('resolves service paths against the API base', () => {
    expect(resolveApiUrl('')).toBe('')
    expect(resolveApiUrl('HTTPS://cdn.example/x')).toBe('HTTPS://cdn.example/x')
    expect(resolveApiUrl('/api/v2/files/1')).toBe(`${getApiOrigin()}/api/v2/files/1`)
    expect(resolveApiUrl('users/me')).toBe(`${getApiBaseUrl()}/users/me`)
    expect(getApiBaseUrl()).not.toMatch(/\/$/)
  })
})

describe('the 401 road', () => {
  it('two concurrent 401s share one refresh and both are retried with the new token', async () => {
    held.token = 'old'
    held.refresh = 'r-old'
    let releaseRefresh!: () => void
    const refreshGate = new Promise<void>((r) => (releaseRefresh = r))
    const svc = use(async (c) => {
      if (c.url === '/auth/refresh') {
        await refreshGate
        return ok({ accessToken: 'new', refreshToken: 'r-new' })
      }
      const auth = (c.headers as { get(n: string): unknown }).get('Authorization')
      return auth === 'Bearer new' ? ok({ url: c.url }) : { status: 401, body: { message: 'expired' } }
    })
    const a = silentRequest<{ data: { url: string } }>({ url: '/a' })
    const b = silentRequest<{ data: { url: string } }>({ url: '/b' })
    await vi.waitFor(() => expect(svc.count('/auth/refresh')).toBe(1), { timeout: 5000 })
    await vi.waitFor(() => expect(svc.count('/a') + svc.count('/b')).toBe(2), { timeout: 5000 })
    releaseRefresh()
    const [ra, rb] = await Promise.all([a, b])
    expect(ra.data.url).toBe('/a')
    expect(rb.data.url).toBe('/b')
    expect(svc.count('/auth/refresh')).toBe(1)
    expect(svc.count('/a')).toBe(2)
    expect(svc.count('/b')).toBe(2)
    expect(held.token).toBe('new')
    expect(toastError).not.toHaveBeenCalled()
  })

  it('a 401 that arrives after another call refreshed the token is retried with the new one, no second refresh', async () => {
    held.token = 'old'
    held.refresh = 'r-old'
    let answerLate!: () => void
    const late = new Promise<void>((r) => (answerLate = r))
    const svc = use(async (c) => {
      if (c.url === '/auth/refresh') return ok({ accessToken: 'new', refreshToken: 'r-new' })
      const auth = (c.headers as { get(n: string): unknown }).get('Authorization')
      if (auth === 'Bearer new') return ok({ url: c.url })
      // /b's refusal of the old token is held back until /a has refreshed and been retried.
      if (c.url === '/b') await late
      return { status: 401, body: { message: 'expired' } }
    })
    const b = silentRequest<{ data: { url: string } }>({ url: '/b' })
    const ra = await silentRequest<{ data: { url: string } }>({ url: '/a' })
    expect(ra.data.url).toBe('/a')
    expect(held.token).toBe('new')
    answerLate()
    expect((await b).data.url).toBe('/b')
    expect(svc.count('/auth/refresh')).toBe(1)
    expect(svc.count('/b')).toBe(2)
    expect(toastError).not.toHaveBeenCalled()
  })

  it('a failed refresh shows one expired toast and returns to sign-in', async () => {
    held.token = 'old'
    held.refresh = 'r-old'
    // The refresh is answered only once both calls have been refused, so both wait for it.
    let bothRefused!: () => void
    const gate = new Promise<void>((r) => (bothRefused = r))
    let refused = 0
    const svc = use(async (c) => {
      if (c.url === '/auth/refresh') {
        await gate
        return { status: 401, body: {} }
      }
      if (++refused === 2) bothRefused()
      return { status: 401, body: {} }
    })
    const results = await Promise.allSettled([silentRequest({ url: '/a' }), silentRequest({ url: '/b' })])
    expect(results.every((r) => r.status === 'rejected')).toBe(true)
    expect(svc.count('/auth/refresh')).toBe(1)
    expect(toastError).toHaveBeenCalledExactlyOnceWith(EXPIRED_TEXT)
    expect(replaceRoute).toHaveBeenCalledWith({ name: 'Login' })
    expect(held.token).toBe('')
  })

  it('a retried request that fails again is not refreshed twice', async () => {
    held.token = 'old'
    held.refresh = 'r-old'
    const svc = use((c) => (c.url === '/auth/refresh' ? ok({ accessToken: 'new' }) : { status: 401, body: {} }))
    await expect(silentRequest({ url: '/a' })).rejects.toBeTruthy()
    expect(svc.count('/auth/refresh')).toBe(1)
    expect(svc.count('/a')).toBe(2)
    expect(toastError).toHaveBeenCalledExactlyOnceWith(EXPIRED_TEXT)
    expect(replaceRoute).toHaveBeenCalledWith({ name: 'Login' })
  })

  it('skipAuthRefresh: rejected with no refresh, no toast, still signed in', async () => {
    held.token = 'old'
    held.refresh = 'r-old'
    const svc = use(() => ({ status: 401, body: {} }))
    await expect(silentRequest({ url: '/auth/accounts/link', method: 'POST', skipAuthRefresh: true })).rejects.toBeTruthy()
    expect(svc.count('/auth/refresh')).toBe(0)
    expect(toastError).not.toHaveBeenCalled()
    expect(held.token).toBe('old')
  })

  it('does not navigate when already on the sign-in page', async () => {
    nav.route = { name: 'Login', path: '/login' }
    held.token = 'old'
    use(() => ({ status: 401, body: { message: '会话已失效' } }))
    await expect(request({ url: '/a' })).rejects.toBeTruthy()
    expect(toastError).toHaveBeenCalledExactlyOnceWith('会话已失效')
    expect(replaceRoute).not.toHaveBeenCalled()
  })
})

describe('shell transport', () => {
  type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>
  type Sent = { url: string; method: string; headers: [string, string][]; data: number[] | null }
  type Reply = { status: number; body: string; headers?: [string, string][]; delay?: number }
  function fakeShell(respond: (req: Sent) => Reply) {
    const opened = new Map<number, { reply: Reply; pieces: Uint8Array[] }>()
    const sent: Sent[] = []
    let next = 1
    const invoke: Invoke = async (cmd, args) => {
      if (cmd === 'plugin:http|fetch') {
        const body = typeof args.body === 'string' ? Array.from(atob(args.body), (c) => c.charCodeAt(0)) : null
        const req: Sent = { url: String(args.url), method: String(args.method), headers: args.headers as [string, string][], data: body }
        sent.push(req)
        const reply = respond(req)
        // The plug-in streams bodies in pieces: deliver this one in two.
        const bytes = new TextEncoder().encode(reply.body)
        const half = Math.ceil(bytes.length / 2)
        const rid = next++
        const pieces = [bytes.subarray(0, half), bytes.subarray(half)].filter((p) => p.length)
        opened.set(rid, { reply, pieces })
        // Sent at once: the head comes with the body's first piece.
        if (reply.delay) await new Promise((res) => setTimeout(res, reply.delay))
        const first = pieces.shift()
        return {
          status: reply.status,
          statusText: '',
          url: '',
          headers: reply.headers ?? [['Content-Type', 'application/json']],
          rid,
          data: first ? btoa(String.fromCharCode(...first)) : '',
          done: !first,
        }
      }
      if (cmd === 'plugin:http|read_body') {
        const piece = opened.get(args.rid as number)!.pieces.shift()
        return piece ? { data: btoa(String.fromCharCode(...piece)), done: false } : { data: '', done: true }
      }
      if (cmd === 'plugin:http|cancel') return null
      if (cmd.startsWith('plugin:os|')) return cmd === 'plugin:os|platform' ? 'linux' : cmd === 'plugin:os|arch' ? 'x86_64' : '6.1'
      throw new Error(`unexpected ${cmd}`)
    }
    ;(window as { __VELNOR_SHELL__?: unknown }).__VELNOR_SHELL__ = { invoke }
    service.defaults.adapter = nativeHttpAdapter
    return sent
  }

  it('joins the URL, encodes params, sends no body for an empty object and parses JSON', async () => {
    const sent = fakeShell(() => ({ status: 200, body: JSON.stringify({ code: 200, data: { ok: 1, name: '张三' } }) }))
    const reply = await request<{ data: { ok: number; name: string } }>({ url: '/users/search', params: { q: 'a b', skip: null, n: 2 } })
    expect(reply.data).toEqual({ ok: 1, name: '张三' })
    await request({ url: 'auth/logout', method: 'post' })
    await request({ url: '/x', method: 'PUT', data: { a: 1 } })
    expect(sent[0].url).toMatch(/\/api\/v1\/users\/search\?q=a%20b&n=2$/)
    expect(sent[0].method).toBe('GET')
    expect(sent[0].data).toBeNull()
    expect(sent[1].url).toMatch(/\/api\/v1\/auth\/logout$/)
    expect(sent[1].method).toBe('POST')
    expect(sent[1].data).toBeNull()
    expect(new TextDecoder().decode(Uint8Array.from(sent[2].data!))).toBe('{"a":1}')
    const names = sent[0].headers.map(([k]) => k.toLowerCase())
    expect(names).toEqual(expect.arrayContaining(['x-device-id', 'x-device-platform', 'x-device-arch', 'x-device-os-version', 'x-device-name']))
  })

  it('a non-2xx status takes the status table', async () => {
    fakeShell(() => ({ status: 503, body: '' }))
    await expect(request({ url: '/x' })).rejects.toBeTruthy()
    expect(toastError).toHaveBeenCalledExactlyOnceWith('服务暂时不可用，请稍后重试')
  })

  it.each([
    ['the plug-in reports its own deadline', 'request timed out', '请求超时，请检查网络连接'],
    ['the plug-in refuses the URL', "http.fetch not allowed: 'x' is outside the allowed scope", '网络错误，请稍后重试'],
  ])('%s', async (_n, failure, text) => {
    fakeShell(() => ({ status: 200, body: '{}' }))
    const bridge = (window as unknown as { __VELNOR_SHELL__: { invoke: (c: string, a: Record<string, unknown>) => Promise<unknown> } }).__VELNOR_SHELL__
    const real = bridge.invoke
    bridge.invoke = async (cmd, args) => (cmd === 'plugin:http|fetch' ? Promise.reject(new Error(failure)) : real(cmd, args))
    await expect(request({ url: '/x' })).rejects.toBeTruthy()
    expect(toastError).toHaveBeenCalledExactlyOnceWith(text)
  })

  it('a reply slower than the total deadline fails as a time-out', async () => {
    fakeShell(() => ({ status: 200, body: '{}', delay: 200 }))
    const err = await request({ url: '/slow', timeout: 20 }).catch((e) => e)
    expect(err.code).toBe('ECONNABORTED')
    expect(toastError).toHaveBeenCalledExactlyOnceWith('请求超时，请检查网络连接')
  })
})
