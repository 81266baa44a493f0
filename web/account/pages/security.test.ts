import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ok, type FakeHandler, type FakeReply, type FakeService } from '@/core/testSupport'
import { toast } from '@/core/toast'
import { showConfirm } from '@/ui/dialog'
import '../setup'
import { listAccountSessions } from '../accountSessions'
import { provideLocalCache } from '../localCache'
import { hashPassword } from '../passwordHash'
import { getRefreshToken, getToken, resetAuthModeForTests } from '../tokens'
import { useUserStore } from '../userStore'
import DeleteAccount from './DeleteAccount.vue'
import PrivacyDevices from './PrivacyDevices.vue'
import PrivacyPassword from './PrivacyPassword.vue'
import ProfileVerifyEmail from './ProfileVerifyEmail.vue'
import ProfileVerifyPhone from './ProfileVerifyPhone.vue'
import SettingsSecurity from './SettingsSecurity.vue'
import { lastBody, makeRouter, mountAt, serve } from './pageTestKit'

vi.mock('@/ui/dialog', async (original) => ({ ...(await original<typeof import('@/ui/dialog')>()), showConfirm: vi.fn(async () => true) }))

const refuse = (message: string, status = 400, errorCode?: string): FakeReply => ({
  status,
  body: { success: false, message, ...(errorCode ? { meta: { errorCode } } : {}) },
})

const router = () =>
  makeRouter({
    SettingsSecurity: ['/me/security', SettingsSecurity],
    PrivacyPassword: ['/privacy/password', PrivacyPassword],
    PrivacyDevices: ['/privacy/devices', PrivacyDevices],
    DeleteAccount: ['/privacy/delete-account', DeleteAccount],
    ProfileVerifyEmail: ['/profile/edit/email', ProfileVerifyEmail],
    ProfileVerifyPhone: ['/profile/verify-phone', ProfileVerifyPhone],
  })

/** Signs a user in the way the sign-in page does, so the account is also on the device list. */
function signIn(user: Record<string, unknown>) {
  useUserStore().completeLoginVerification({ tokens: { accessToken: 'acc.tok.en', refreshToken: 'ref' }, user: { id: '7', username: 'gina', ...user } })
}

const header = (w: VueWrapper) => w.find('.page-header__submit')
async function pressHeader(w: VueWrapper) {
  await header(w).trigger('click')
  await flushPromises()
}

/** The service; `routes` answers by method and path or by path; anything else is not found. */
function service(routes: Record<string, FakeHandler>): FakeService {
  return serve((c) => {
    const own = routes[`${(c.method ?? 'get').toUpperCase()} ${c.url}`] ?? routes[c.url]
    return own ? own(c) : refuse('请求的资源不存在', 404)
  })
}

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  sessionStorage.clear()
  resetAuthModeForTests(true)
  provideLocalCache(null)
  vi.mocked(showConfirm).mockClear()
  vi.spyOn(toast, 'success').mockReturnValue(1)
  vi.spyOn(toast, 'error').mockReturnValue(1)
  vi.spyOn(toast, 'warning').mockReturnValue(1)
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

// ---- deletion ---------------------------------------------------------------------------------

describe('DeleteAccount', () => {
  it('an unverified account gets the tip and a way to the profile, no submit', async () => {
    service({})
    signIn({ verification: { phone: { status: 1 } } })
    const r = router()
    const w = await mountAt(r, '/privacy/delete-account')
    expect(w.find('[data-test=unverified]').text()).toContain('当前用户暂未认证，请先认证后再进行注销操作')
    expect(header(w).exists()).toBe(false)
    await w.find('button[data-test=go-verify]').trigger('click')
    await flushPromises()
    expect(r.currentRoute.value.path).toBe('/profile')
  })

  it('without verification: two steps, no operation token; the account is closed locally with no refresh road', async () => {
    // After the deletion every call with the old token would be refused as a dead session.
    let deleted = false
    const svc = serve((c) => {
      if (deleted) return refuse('登录已过期，请重新登录', 401)
      if (c.url === '/auth/delete-account/check') return ok({ requiresVerification: false, availableChannels: [] })
      if (c.url === '/auth/delete-account') {
        deleted = true
        return ok(null, '账户已删除')
      }
      return refuse('请求的资源不存在', 404)
    })
    signIn({ verification: { email: { verified: true } } })
    expect(listAccountSessions().map((s) => s.userId)).toEqual(['7'])
    const r = router()
    const w = await mountAt(r, '/privacy/delete-account')
    await w.find('[data-test=password] input').setValue('secret1')
    await pressHeader(w)
    expect(lastBody(svc, '/auth/delete-account/check')).toEqual({ password: hashPassword('secret1') })
    expect(w.findAll('[data-test=wizard-steps] li')).toHaveLength(2)
    expect(w.find('[data-test=step-confirm]').text()).toContain('所有聊天记录和消息')
    expect(header(w).text()).toBe('确认注销')

    await pressHeader(w)
    expect(lastBody(svc, '/auth/delete-account')).toEqual({ password: hashPassword('secret1'), purgeMessages: 'true' })
    expect(toast.success).toHaveBeenCalledWith('账号已注销')
    expect(r.currentRoute.value.path).toBe('/login')
    expect(getToken()).toBeNull()
    expect(getRefreshToken()).toBeNull()
    expect(useUserStore().user).toBeNull()
    expect(listAccountSessions()).toEqual([])
    // The dead token is never used again: no sign-out call, no refresh, no expiry toast.
    const after = svc.calls.slice(svc.calls.findIndex((c) => c.url === '/auth/delete-account') + 1)
    expect(after.map((c) => c.url)).toEqual([])
    expect(toast.error).not.toHaveBeenCalled()
  })

  it('with verification: four steps, the code by the chosen channel, its operation token authorises the deletion', async () => {
    const svc = service({
      '/auth/delete-account/check': () => ok({ requiresVerification: true, availableChannels: ['email', 'phone'] }),
      '/auth/send-operation-code': () => ok({ maskedTarget: '138****5678' }, '验证码已发送'),
      '/auth/verify-operation-code': (c) => (JSON.parse(String(c.data)).code === '135790' ? ok({ operationToken: 'op-1' }) : refuse('验证码错误', 400, 'INVALID_CODE')),
      '/auth/delete-account': () => ok(null, '账户已删除'),
    })
    signIn({ verification: { phone: { status: 2 } } })
    const r = router()
    const w = await mountAt(r, '/privacy/delete-account')
    await w.find('[data-test=password] input').setValue('secret1')
    await pressHeader(w)
    expect(w.findAll('[data-test=wizard-steps] li')).toHaveLength(4)
    expect(w.find('[data-test=channel-email]').attributes('aria-checked')).toBe('true')
    expect(header(w).text()).toBe('发送验证码')

    await w.find('[data-test=channel-phone]').trigger('click')
    await pressHeader(w)
    expect(lastBody(svc, '/auth/send-operation-code')).toEqual({ action: 'delete-account', channel: 'phone' })
    expect(w.find('[data-test=step-code]').text()).toContain('验证码已发送至 138****5678')
    expect(w.find('[data-test=countdown]').exists()).toBe(true)

    await w.find('[data-test=code] input').setValue('123')
    expect(header(w).attributes('disabled')).toBeDefined()
    await w.find('[data-test=code] input').setValue('111111')
    await pressHeader(w)
    expect(w.find('[data-test=code]').text()).toContain('验证码错误')
    expect(w.find('[data-test=step-code]').exists()).toBe(true)

    await w.find('[data-test=code] input').setValue('135790')
    await pressHeader(w)
    expect(w.find('[data-test=step-confirm]').exists()).toBe(true)
    await pressHeader(w)
    expect(lastBody(svc, '/auth/delete-account')).toEqual({ password: hashPassword('secret1'), operationToken: 'op-1', purgeMessages: 'true' })
    expect(r.currentRoute.value.path).toBe('/login')
  })

  it('a refused password stays on the first step with the text; back leaves one step at a time', async () => {
    service({
      '/auth/delete-account/check': (c) =>
        JSON.parse(String(c.data)).password === hashPassword('right1') ? ok({ requiresVerification: true, availableChannels: ['email'] }) : refuse('密码不正确'),
      '/auth/delete-account': () => ok(null),
    })
    signIn({ verification: { email: { verified: true } } })
    const r = router()
    await r.push('/me/security')
    const w = await mountAt(r, '/privacy/delete-account')
    await w.find('[data-test=password] input').setValue('wrong1')
    await pressHeader(w)
    expect(w.find('[data-test=password]').text()).toContain('密码不正确')
    await w.find('[data-test=password] input').setValue('right1')
    await pressHeader(w)
    expect(w.find('[data-test=step-channel]').exists()).toBe(true)
    await w.find('.page-header__back').trigger('click')
    await flushPromises()
    expect(w.find('[data-test=step-password]').exists()).toBe(true)
    expect(r.currentRoute.value.path).toBe('/privacy/delete-account')
  })

  it('a refused deletion keeps the user signed in', async () => {
    service({
      '/auth/delete-account/check': () => ok({ requiresVerification: false }),
      '/auth/delete-account': () => refuse('请先转让或解散你创建的社群'),
    })
    signIn({ verification: { email: { verified: true } } })
    const w = await mountAt(router(), '/privacy/delete-account')
    await w.find('[data-test=password] input').setValue('secret1')
    await pressHeader(w)
    await pressHeader(w)
    expect(w.find('[data-test=general-error]').text()).toBe('请先转让或解散你创建的社群')
    expect(getToken()).toBe('acc.tok.en')
    expect(listAccountSessions()).toHaveLength(1)
  })
})

// ---- the hub ----------------------------------------------------------------------------------

describe('SettingsSecurity', () => {
  it('neither address verified: no switch, the button opens the e-mail page; failures show one device and 0 B', async () => {
    service({ 'GET /users/me': () => ok({ id: '7', username: 'gina', settings: {} }), '/users/devices': () => refuse('boom', 500) })
    signIn({ verification: { phone: { status: 1 } } })
    const r = router()
    const w = await mountAt(r, '/me/security')
    expect(w.find('[data-test=protection]').exists()).toBe(false)
    expect(w.find('[data-test=devices-count]').text()).toBe('1 台设备')
    expect(w.find('[data-test=cache-size]').text()).toBe('0 B')
    await w.find('button[data-test=go-verify]').trigger('click')
    await flushPromises()
    expect(r.currentRoute.value.path).toBe('/profile/edit/email')
  })

  it('turns sign-in protection on through the settings, and back when the service refuses', async () => {
    let refuseNext = false
    const svc = service({
      'GET /users/me': () => ok({ id: '7', username: 'gina', settings: { security: { loginProtection: false } } }),
      '/users/devices': () => ok({ currentDevice: { id: 'd1' }, otherDevices: [{ id: 'd2' }, { id: 'd3' }] }),
      'PUT /users/me/settings': (c) => (refuseNext ? refuse('设置保存失败', 500) : ok(JSON.parse(String(c.data)))),
    })
    signIn({ verification: { email: { verified: true } } })
    const w = await mountAt(router(), '/me/security')
    expect(w.find('[data-test=devices-count]').text()).toBe('3 台设备')
    const sw = () => w.find('[data-test=protection] [role=switch]')
    expect(sw().attributes('aria-checked')).toBe('false')
    await sw().trigger('click')
    await flushPromises()
    expect(lastBody(svc, '/users/me/settings')).toEqual({ security: { loginProtection: true } })
    expect(toast.success).toHaveBeenCalledWith('已开启登录保护')
    expect(sw().attributes('aria-checked')).toBe('true')

    refuseNext = true
    await sw().trigger('click')
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith('设置保存失败')
    expect(sw().attributes('aria-checked')).toBe('true')
  })

  it('shows the offline cache size and clears it after asking', async () => {
    service({ 'GET /users/me': () => ok({ id: '7', settings: {} }), '/users/devices': () => ok({}) })
    let bytes = 2048
    const clearAll = vi.fn(async () => {
      bytes = 0
    })
    provideLocalCache({ getUsage: async () => ({ totalBytes: bytes }), clearAll })
    signIn({})
    const w = await mountAt(router(), '/me/security')
    expect(w.find('[data-test=cache-size]').text()).toBe('2 KB')
    await w.find('[data-test=row-cache]').trigger('click')
    await flushPromises()
    expect(showConfirm).toHaveBeenCalledWith(expect.objectContaining({ title: '清除缓存', type: 'warning' }))
    expect(clearAll).toHaveBeenCalledOnce()
    expect(w.find('[data-test=cache-size]').text()).toBe('0 B')
    expect(toast.success).toHaveBeenCalledWith('缓存已清除')
  })
})

// ---- devices ----------------------------------------------------------------------------------

describe('PrivacyDevices', () => {
  it('a reply without the current device shows an unnamed one; signing out another asks, sends its id and reloads', async () => {
    let others = [
      { id: '11', deviceId: 'dev/2', type: 'tablet', name: '平板', os: 'iPadOS', location: '上海', lastActive: '2025-01-02T03:04:05Z' },
      { id: '12', type: 'desktop', name: '工作电脑' },
    ]
    const svc = service({
      'GET /users/devices': () => ok({ otherDevices: others }),
      'DELETE /users/devices/dev%2F2': () => {
        others = others.slice(1)
        return ok(null, '设备已下线')
      },
    })
    signIn({})
    const w = await mountAt(router(), '/privacy/devices')
    const current = w.find('[data-test=current-device]').text()
    expect(current).toContain('未知设备')
    expect(current).toContain('未知位置')
    expect(current).toContain('当前在线')
    expect(w.text()).toContain('其他设备 (2)')
    await w.findAll('button[data-test=logout-device]')[0].trigger('click')
    await flushPromises()
    expect(showConfirm).toHaveBeenCalledWith(expect.objectContaining({ message: '确定要将“平板”下线吗？' }))
    expect(svc.calls.some((c) => c.method === 'DELETE' && c.url === '/users/devices/dev%2F2')).toBe(true)
    expect(toast.success).toHaveBeenCalledWith('设备已下线')
    expect(w.findAll('[data-test=other-device]')).toHaveLength(1)
  })

  it('signing out all others; a device without any id is refused without a call', async () => {
    const svc = service({
      'GET /users/devices': () => ok({ currentDevice: { id: '1', name: 'This' }, otherDevices: [{ name: 'ghost' }] }),
      'DELETE /users/devices': () => ok(null),
    })
    signIn({})
    const w = await mountAt(router(), '/privacy/devices')
    await w.find('button[data-test=logout-device]').trigger('click')
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith('设备下线失败')
    expect(svc.calls.filter((c) => c.method === 'DELETE')).toHaveLength(0)
    await w.find('button[data-test=logout-all]').trigger('click')
    await flushPromises()
    expect(svc.calls.filter((c) => c.method === 'DELETE').map((c) => c.url)).toEqual(['/users/devices'])
    expect(toast.success).toHaveBeenCalledWith('其他设备已全部下线')
  })
})

// ---- password ---------------------------------------------------------------------------------

describe('PrivacyPassword', () => {
  it('refuses the current password as the new one; a success stores the new pair, clears and goes back', async () => {
    const svc = service({
      '/config': () => ok({ minPasswordLength: 6, passwordRule: 'alphanumeric' }),
      '/auth/change-password': () => ok({ accessToken: 'new.acc.tok', refreshToken: 'new-ref' }),
    })
    signIn({})
    const r = router()
    await r.push('/me/security')
    const w = await mountAt(r, '/privacy/password')
    await w.find('[data-test=current] input').setValue('abc123x')
    await w.find('[data-test=next] input').setValue('abc123x')
    await w.find('[data-test=confirm] input').setValue('abc123x')
    expect(w.find('button[data-test=submit]').attributes('disabled')).toBeDefined()
    await w.find('[data-test=confirm] input').trigger('keydown', { key: 'Enter' })
    expect(w.find('[data-test=error]').text()).toBe('新密码不能与当前密码相同')
    expect(svc.count('/auth/change-password')).toBe(0)

    await w.find('[data-test=next] input').setValue('xyz789q')
    await w.find('[data-test=confirm] input').setValue('xyz789q')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(lastBody(svc, '/auth/change-password')).toEqual({ currentPassword: hashPassword('abc123x'), newPassword: hashPassword('xyz789q') })
    expect(getToken()).toBe('new.acc.tok')
    expect(toast.success).toHaveBeenCalledWith('密码修改成功')
    expect((w.find('[data-test=next] input').element as HTMLInputElement).value).toBe('')
    vi.advanceTimersByTime(1200)
    await flushPromises()
    expect(r.currentRoute.value.path).toBe('/me/security')
  })
})

// ---- e-mail and phone -------------------------------------------------------------------------

describe('ProfileVerifyEmail', () => {
  it('refuses the current address in other capitals as the new one', async () => {
    const svc = service({})
    signIn({ email: 'Gina@Example.test', verification: { email: { verified: true } } })
    const w = await mountAt(router(), '/profile/edit/email')
    expect(w.find('.page-header__title').text()).toBe('更换邮箱')
    await w.find('[data-test=new-email] input').setValue('gina@EXAMPLE.test')
    await pressHeader(w)
    expect(w.find('[data-test=new-email]').text()).toContain('新邮箱不能与当前邮箱相同')
    expect(svc.count('/auth/send-change-email-code')).toBe(0)
  })

  it('verifies the current address through the phone when it counts as verified', async () => {
    const svc = service({
      '/config': () => ok({}),
      '/auth/send-email-verification-code': () => ok({ maskedTarget: '138****5678' }),
      '/auth/verify-email-code': (c) => (JSON.parse(String(c.data)).code === '246802' ? ok(null) : refuse('Request failed: 验证码错误')),
      'GET /users/me': () => ok({ id: '7', username: 'gina', email: 'g@x.test', verification: { email: { verified: true } } }),
    })
    signIn({ email: 'g@x.test', profile: { phone: '86 13812345678' }, verification: { phone: { status: 1 } } })
    const r = router()
    await r.push('/me/security')
    const w = await mountAt(r, '/profile/edit/email')
    expect(w.find('.page-header__title').text()).toBe('邮箱验证')
    await w.find('[data-test=channel-phone]').trigger('click')
    expect(w.text()).toContain('验证码将发送至 138****5678')
    await pressHeader(w)
    expect(lastBody(svc, '/auth/send-email-verification-code')).toEqual({ channel: 'phone' })
    await w.find('[data-test=code] input').setValue('12345')
    await pressHeader(w)
    expect(w.find('[data-test=code]').text()).toContain('请输入完整的6位验证码')
    await w.find('[data-test=code] input').setValue('111111')
    await pressHeader(w)
    expect(w.find('[data-test=code]').text()).toContain('验证码错误')
    await w.find('[data-test=code] input').setValue('246802')
    await pressHeader(w)
    expect(toast.success).toHaveBeenCalledWith('邮箱验证成功')
    expect(svc.count('/users/me')).toBeGreaterThan(0)
    expect(r.currentRoute.value.path).toBe('/me/security')
  })

  it('offers no phone when the same-phone setting is off and the phone is only bound', async () => {
    service({ '/config': () => ok({ allowSamePhoneBind: false }) })
    signIn({ email: 'g@x.test', profile: { phone: '86 13812345678' }, verification: { phone: { status: 1 } } })
    const w = await mountAt(router(), '/profile/edit/email')
    expect(w.find('[data-test=channel-phone]').exists()).toBe(false)
  })
})

describe('ProfileVerifyPhone', () => {
  it.each([
    [{ allowSamePhoneBind: false }, '手机号验证'],
    [{}, '更换手机号'],
  ])('a bound phone (status 1) with %j: %s', async (config, title) => {
    service({ '/config': () => ok(config) })
    signIn({ profile: { phone: '86 13812345678' }, verification: { phone: { status: 1 } } })
    const w = await mountAt(router(), '/profile/verify-phone')
    expect(w.find('.page-header__title').text()).toBe(title)
  })

  it('changes the number: the same number is refused, a new one gets a code and is confirmed', async () => {
    const svc = service({
      '/config': () => ok({}),
      '/auth/send-change-phone-code': () => ok(null),
      '/auth/confirm-change-phone': () => ok(null, '手机号修改成功'),
      'GET /users/me': () => ok({ id: '7', username: 'gina' }),
    })
    signIn({ profile: { phone: '86 13812345678' }, verification: { phone: { status: 2 } } })
    const r = router()
    await r.push('/me/security')
    const w = await mountAt(r, '/profile/verify-phone')
    await w.find('[data-test=phone-number] input').setValue('13812345678')
    await pressHeader(w)
    expect(w.find('[data-test=error]').text()).toBe('新手机号不能与当前手机号相同')
    expect(toast.error).toHaveBeenCalledWith('新手机号不能与当前手机号相同')

    await w.find('[data-test=phone-number] input').setValue('13912345678')
    await pressHeader(w)
    expect(w.find('[data-test=step-send]').text()).toContain('验证码将发送至 +86 13912345678')
    await pressHeader(w)
    expect(lastBody(svc, '/auth/send-change-phone-code')).toEqual({ newPhone: '86 13912345678' })
    await w.find('[data-test=code] input').setValue('112233')
    await pressHeader(w)
    expect(lastBody(svc, '/auth/confirm-change-phone')).toEqual({ newPhone: '86 13912345678', code: '112233' })
    expect(toast.success).toHaveBeenCalledWith('手机号已更换')
    expect(r.currentRoute.value.path).toBe('/me/security')
  })
  it('offers a resend only once the countdown has run out, and then counts down again', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const svc = service({ '/config': () => ok({ allowSamePhoneBind: false }), '/auth/send-phone-verification-code': () => ok(null) })
    signIn({ profile: { phone: '86 13812345678' }, verification: { phone: { status: 1 } } })
    const w = await mountAt(router(), '/profile/verify-phone')
    await pressHeader(w)
    expect(svc.count('/auth/send-phone-verification-code')).toBe(1)
    expect(w.find('[data-test=countdown]').text()).toContain('60')
    expect(w.find('[data-test=resend]').exists()).toBe(false)
    vi.advanceTimersByTime(59_000)
    await flushPromises()
    expect(w.find('[data-test=resend]').exists()).toBe(false)
    vi.advanceTimersByTime(1_000)
    await flushPromises()
    await w.find('[data-test=resend]').trigger('click')
    await flushPromises()
    expect(svc.count('/auth/send-phone-verification-code')).toBe(2)
    expect(w.find('[data-test=countdown]').text()).toContain('60')
  })
})
