import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ok, type FakeHandler, type FakeReply, type FakeService } from '@/core/testSupport'
import { toast } from '@/core/toast'
import '../setup'
import { hashPassword } from '../passwordHash'
import { getToken, resetAuthModeForTests } from '../tokens'
import ForgotPassword from './ForgotPassword.vue'
import Register from './Register.vue'
import { lastBody, makeRouter, mountAt, serve, slide } from './pageTestKit'

const refuse = (message: string, status = 400): FakeReply => ({ status, body: { success: false, message } })

interface Options {
  phoneMode?: boolean
  allowPending?: boolean
  user?: Record<string, unknown>
  routes?: Record<string, FakeHandler>
}

/** A service that accepts a sign-up; `routes` replaces single answers. */
function signupService(o: Options = {}): FakeService {
  let captchas = 0
  const user = o.user ?? { id: '42', username: 'newbie', status: 'active' }
  return serve((c) => {
    const own = o.routes?.[c.url]
    if (own) return own(c)
    switch (c.url) {
      case '/config':
        return ok({
          minPasswordLength: 6,
          passwordRule: 'alphanumeric',
          ...(o.allowPending === undefined ? {} : { allowPendingUserLogin: o.allowPending }),
          requirePhoneOnRegister: !!o.phoneMode,
        })
      case '/auth/captcha':
        return ok({ captchaId: `cap-${++captchas}` })
      case '/auth/captcha/verify':
      case '/auth/validate-username':
      case '/auth/validate-email':
      case '/auth/send-register-phone-code':
        return ok(null, '验证码已发送')
      case '/auth/register':
        return { status: 201, body: { code: 201, success: true, message: '注册成功', data: { user, tokens: { accessToken: 'a.b.c', refreshToken: 'r1' } } } }
      case '/users/me':
        return ok(user)
      default:
        return ok({})
    }
  })
}

const input = (w: VueWrapper, test: string) => w.find(`[data-test=${test}] input`)
const action = (w: VueWrapper) => w.find('button[data-test=action]')
async function press(w: VueWrapper) {
  await action(w).trigger('click')
  await flushPromises()
}

async function toPasswordStep(w: VueWrapper) {
  await input(w, 'username').setValue(' newbie ')
  await input(w, 'email').setValue('newbie@example.test')
  await press(w)
}

async function toProfileStep(w: VueWrapper) {
  await toPasswordStep(w)
  await input(w, 'password').setValue('abc123x')
  await input(w, 'confirm-password').setValue('abc123x')
  await press(w)
}

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  sessionStorage.clear()
  resetAuthModeForTests(true)
  vi.spyOn(toast, 'success').mockReturnValue(1)
  vi.spyOn(toast, 'error').mockReturnValue(1)
  vi.spyOn(toast, 'warning').mockReturnValue(1)
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const registerRouter = () => makeRouter({ Register: ['/register', Register] })

describe('Register: account step', () => {
  it('asks about the name and the address at once, and stays with the refusal under its field', async () => {
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const svc = signupService({
      routes: {
        '/auth/validate-username': async () => {
          await held
          return refuse('用户名已被占用')
        },
        '/auth/validate-email': async () => {
          await held
          return ok(null)
        },
      },
    })
    const w = await mountAt(registerRouter(), '/register')
    await input(w, 'username').setValue('newbie')
    await input(w, 'email').setValue('newbie@example.test')
    await action(w).trigger('click')
    await flushPromises()
    // Both questions are out before either is answered.
    expect(svc.count('/auth/validate-username')).toBe(1)
    expect(svc.count('/auth/validate-email')).toBe(1)
    release()
    await flushPromises()
    expect(w.find('[data-test=username]').text()).toContain('用户名已被占用')
    expect(w.find('[data-test=email]').text()).not.toContain('用户名已被占用')
    expect(w.find('[data-test=password]').exists()).toBe(false)
  })

  it('checks locally first: the field stops at 20 characters, all digits are refused on leaving, nothing is sent', async () => {
    const svc = signupService()
    const w = await mountAt(registerRouter(), '/register')
    expect(input(w, 'username').attributes('maxlength')).toBe('20')
    await input(w, 'username').setValue('12345678901234567890')
    await input(w, 'username').trigger('blur')
    expect(w.find('[data-test=username]').text()).toContain('用户名不能全是数字')
    await input(w, 'email').setValue('not-an-address')
    await press(w)
    expect(w.find('[data-test=email]').text()).toContain('邮箱格式不正确')
    expect(svc.count('/auth/validate-username')).toBe(0)
  })

  it('an empty name shows nothing on leaving the field', async () => {
    signupService()
    const w = await mountAt(registerRouter(), '/register')
    await input(w, 'username').trigger('blur')
    expect(w.find('[data-test=username]').text()).not.toContain('请输入用户名')
  })
})

describe('Register: the whole road', () => {
  it('signs up with the slider, stores the account and opens the avatar set-up after 1.5 s', async () => {
    const svc = signupService()
    const router = registerRouter()
    const w = await mountAt(router, '/register')
    await toPasswordStep(w)
    expect(w.find('[data-test=password]').exists()).toBe(true)

    await input(w, 'password').setValue('abc123x')
    await input(w, 'confirm-password').setValue('abc123y')
    expect(action(w).attributes('disabled')).toBeDefined()
    await input(w, 'confirm-password').setValue('abc123x')
    expect(action(w).attributes('disabled')).toBeUndefined()
    await press(w)

    // The profile step refuses without the slider and the agreement.
    await press(w)
    expect(w.find('[data-test=captcha-error]').text()).toBe('请先完成滑块验证')
    expect(w.find('[data-test=agree-error]').text()).toBe('请阅读并同意用户协议和隐私政策')
    expect(svc.count('/auth/register')).toBe(0)

    await slide(w)
    await w.find('[data-test=agree] [role=switch]').trigger('click')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await press(w)
    expect(lastBody(svc, '/auth/register')).toEqual({
      username: 'newbie',
      email: 'newbie@example.test',
      password: hashPassword('abc123x'),
      captchaId: 'cap-1',
      captchaCode: '1',
      agreeToTerms: true,
      agreeToPrivacy: true,
    })
    expect(getToken()).toBe('a.b.c')
    vi.advanceTimersByTime(1499)
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/register')
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(toast.success).toHaveBeenCalledWith('注册成功，请设置头像')
    expect(router.currentRoute.value.fullPath).toBe('/profile/avatar?setup=1')
  })

  it('a pending account waits at the approval gate when pending sign-in is off', async () => {
    signupService({ allowPending: false, user: { id: '43', username: 'newbie', status: 'pending' } })
    const router = registerRouter()
    const w = await mountAt(router, '/register')
    await toProfileStep(w)
    await slide(w)
    await w.find('[data-test=agree] [role=switch]').trigger('click')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await press(w)
    vi.advanceTimersByTime(1500)
    await flushPromises()
    expect(toast.success).toHaveBeenCalledWith('注册成功，请等待管理员审核')
    expect(router.currentRoute.value.path).toBe('/pending-approval')
  })

  it.each([
    ['用户名已存在', 'username', '用户名已存在', 0],
    ['该邮箱已被注册', 'email', '该邮箱已被注册', 0],
  ])('a refusal %j returns to the account step with the text under the field', async (message, field, shown) => {
    signupService({ routes: { '/auth/register': () => refuse(message, 409) } })
    const w = await mountAt(registerRouter(), '/register')
    await toProfileStep(w)
    await slide(w)
    await w.find('[data-test=agree] [role=switch]').trigger('click')
    await press(w)
    expect(w.find(`[data-test=${field}]`).text()).toContain(shown)
    expect((input(w, 'username').element as HTMLInputElement).value).toBe('newbie')
  })

  it('a captcha refusal resets the slider and shows the text under it', async () => {
    const svc = signupService({ routes: { '/auth/register': () => refuse('验证码无效或已过期，请重新验证') } })
    const w = await mountAt(registerRouter(), '/register')
    await toProfileStep(w)
    await slide(w)
    await w.find('[data-test=agree] [role=switch]').trigger('click')
    await press(w)
    expect(w.find('[data-test=captcha-error]').text()).toBe('验证码无效或已过期，请重新验证')
    expect(toast.error).toHaveBeenCalledWith('验证码无效或已过期，请重新验证')
    expect(svc.count('/auth/captcha')).toBe(2)
  })
})

describe('Register: phone mode', () => {
  it('needs a slide before each text message, counts down after one, and signs up with the SMS code', async () => {
    const svc = signupService({ phoneMode: true })
    const w = await mountAt(registerRouter(), '/register')
    await toProfileStep(w)
    expect(w.text()).toContain('绑定手机号并设置昵称')
    await w.find('[data-test=phone-number] input').setValue('13812345678')

    await w.find('button[data-test=send-sms]').trigger('click')
    await flushPromises()
    expect(w.find('[data-test=captcha-error]').text()).toBe('请先完成滑块验证，再获取短信验证码')
    expect(svc.count('/auth/send-register-phone-code')).toBe(0)

    await slide(w)
    await w.find('button[data-test=send-sms]').trigger('click')
    await flushPromises()
    expect(lastBody(svc, '/auth/send-register-phone-code')).toEqual({ phone: '86 13812345678', captchaId: 'cap-1', captchaCode: '1' })
    expect(w.find('button[data-test=send-sms]').text()).toMatch(/^\d+秒后重新获取$/)
    // The slider is back at its start with a fresh captcha.
    expect(svc.count('/auth/captcha')).toBe(2)
    expect(w.find('[role=slider]').attributes('aria-valuenow')).toBe('0')

    await input(w, 'phone-code').setValue(' 246810 ')
    await w.find('[data-test=agree] [role=switch]').trigger('click')
    await press(w)
    expect(lastBody(svc, '/auth/register')).toMatchObject({ phone: '86 13812345678', phoneCode: '246810', captchaId: '', captchaCode: '' })
  })

  it('refuses a number the phone input does not accept', async () => {
    const svc = signupService({ phoneMode: true })
    const w = await mountAt(registerRouter(), '/register')
    await toProfileStep(w)
    await w.find('[data-test=phone-number] input').setValue('12812345678')
    await slide(w)
    await w.find('button[data-test=send-sms]').trigger('click')
    await flushPromises()
    expect(w.find('[data-test=phone-field-error]').text()).toBe('手机号格式不正确')
    expect(svc.count('/auth/send-register-phone-code')).toBe(0)
  })
})

describe('Register: page cache', () => {
  it('typed values survive a look at the terms', async () => {
    signupService()
    const router = registerRouter()
    const w = await mountAt(router, '/register', { keepAlive: 'Register' })
    await input(w, 'username').setValue('keeper')
    await router.push('/terms')
    await flushPromises()
    await router.back()
    await flushPromises()
    await new Promise((r) => setTimeout(r, 0))
    await flushPromises()
    expect((input(w, 'username').element as HTMLInputElement).value).toBe('keeper')
  })
})

// ---- password recovery -----------------------------------------------------------------------

function recoveryService(routes: Record<string, FakeHandler> = {}): FakeService {
  return serve((c) => {
    const own = routes[c.url]
    if (own) return own(c)
    switch (c.url) {
      case '/config':
        return ok({ minPasswordLength: 6, passwordRule: 'alphanumeric' })
      case '/auth/forgot-password-check-username':
        return ok({ availableChannels: ['email', 'phone'], contactSupport: false })
      case '/auth/forgot-password-by-username':
        return ok({ email: 'a***@example.test' }, '验证码已发送')
      case '/auth/reset-password-by-username':
        return ok(null, '密码重置成功')
      default:
        return ok({})
    }
  })
}

const forgotRouter = () => makeRouter({ ForgotPassword: ['/forgot-password', ForgotPassword] })

describe('ForgotPassword', () => {
  it('an account without a recovery road stays on the first step with the support message', async () => {
    recoveryService({ '/auth/forgot-password-check-username': () => ok({ availableChannels: [], contactSupport: true }) })
    const w = await mountAt(forgotRouter(), '/forgot-password')
    await input(w, 'username').setValue('lonely')
    await press(w)
    expect(w.find('[data-test=banner]').text()).toBe('该账号暂无可用的密码找回方式，请联系客服')
    expect(w.find('[data-test=username]').exists()).toBe(true)
  })

  it('recovers by e-mail: full address, masked target, a code of at least 4, the new password, then sign-in', async () => {
    const svc = recoveryService()
    const router = forgotRouter()
    const w = await mountAt(router, '/forgot-password')
    await input(w, 'username').setValue(' alice ')
    await press(w)
    expect(lastBody(svc, '/auth/forgot-password-check-username')).toEqual({ username: 'alice' })
    expect(w.find('[data-test=channel-email]').attributes('aria-checked')).toBe('true')
    expect(action(w).text()).toBe('发送验证码')

    await input(w, 'verify-input').setValue('alice@example.test')
    await press(w)
    expect(lastBody(svc, '/auth/forgot-password-by-username')).toEqual({ username: 'alice', channel: 'email', verifyEmail: 'alice@example.test' })
    expect(w.text()).toContain('验证码已发送至 a***@example.test')
    expect(toast.success).toHaveBeenCalledWith('验证码已发送')

    await input(w, 'code').setValue('123')
    expect(action(w).attributes('disabled')).toBeDefined()
    await input(w, 'code').setValue('1234')
    expect(action(w).attributes('disabled')).toBeUndefined()
    await press(w)

    await input(w, 'password').setValue('newpass1')
    await input(w, 'confirm-password').setValue('newpass2')
    expect(action(w).attributes('disabled')).toBeDefined()
    await input(w, 'confirm-password').setValue('newpass1')
    expect(w.find('[data-test=requirements]').text()).toContain('✓ 两次输入的密码一致')
    await press(w)
    expect(lastBody(svc, '/auth/reset-password-by-username')).toEqual({
      username: 'alice',
      code: '1234',
      password: hashPassword('newpass1'),
      confirmPassword: hashPassword('newpass1'),
    })
    expect(toast.success).toHaveBeenCalledWith('密码重置成功')
    expect(router.currentRoute.value.name).toBe('Login')
  })

  it('a refused send stays on the identity step with the service text; the phone road sends verifyPhone', async () => {
    const svc = recoveryService({ '/auth/forgot-password-by-username': () => refuse('手机号与账号不匹配') })
    const w = await mountAt(forgotRouter(), '/forgot-password')
    await input(w, 'username').setValue('alice')
    await press(w)
    await w.find('[data-test=channel-phone]').trigger('click')
    await input(w, 'verify-input').setValue('13812345678')
    await press(w)
    expect(lastBody(svc, '/auth/forgot-password-by-username')).toEqual({ username: 'alice', channel: 'phone', verifyPhone: '13812345678' })
    expect(w.find('[data-test=banner]').text()).toBe('手机号与账号不匹配')
    expect(w.find('[data-test=verify-input]').exists()).toBe(true)
  })
})
