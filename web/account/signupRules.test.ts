import { describe, expect, it } from 'vitest'
import type { User } from '@/models/user'
import { deleteActionLabel, deleteSteps } from './deleteAccountFlow'
import { forgotActionEnabled, forgotActionLabel, type ForgotState } from './forgotPasswordFlow'
import { passwordPoints, pointsStrength, requirementStrength } from './passwordStrength'
import { emailIssue, registerLanding, routeRegisterRefusal, usernameIssue, validationErrorField } from './registerRules'
import { isEmailVerified, isPhoneFullyVerified, phoneCountsAsVerified, phoneStatus } from './usePhoneVerified'
import { emailPageErrorText } from './verificationError'

describe('sign-up field rules', () => {
  it.each([
    ['', 'register.errUsernameRequired'],
    ['ab', 'register.errUsernameLength'],
    ['abc', ''],
    ['a'.repeat(20), ''],
    ['a'.repeat(21), 'register.errUsernameLength'],
    ['12345678901234567890', 'register.errUsernameAllDigits'],
    ['123', 'register.errUsernameAllDigits'],
    ['user_01', ''],
    ['_1_', ''],
    ['user-01', 'register.errUsernameFormat'],
    ['用户名字', 'register.errUsernameFormat'],
    ['bad name', 'register.errUsernameFormat'],
  ])('user name %j → %j', (name, key) => {
    expect(usernameIssue(name)).toBe(key)
  })

  it.each([
    ['', 'register.errEmailRequired'],
    ['a@b.c', ''],
    ['first.last@mail.example.org', ''],
    ['a@b', 'register.errEmailFormat'],
    ['@b.c', 'register.errEmailFormat'],
    ['a@@b.c', 'register.errEmailFormat'],
    ['a b@c.d', 'register.errEmailFormat'],
    ['a@b.', 'register.errEmailFormat'],
    ['a@b.c ', 'register.errEmailFormat'],
  ])('e-mail %j → %j', (email, key) => {
    expect(emailIssue(email)).toBe(key)
  })
})

describe('strength meters', () => {
  it.each([
    ['', 0, 'weak', 0.33],
    ['abc', 1, 'weak', 0.33],
    ['abcdef', 2, 'weak', 0.33],
    ['abcde1', 3, 'medium', 0.66],
    ['Abcde1', 4, 'medium', 0.66],
    ['Abcdefghi1', 5, 'strong', 1],
    ['Abcdefgh1!', 6, 'strong', 1],
    // full-width letters and digits are not ASCII: they count as "other"
    ['ａｂｃｄｅｆ', 2, 'weak', 0.33],
    // length counts characters, not UTF-16 units
    ['😀😀😀', 1, 'weak', 0.33],
  ])('%j has %i points: %s', (password, points, level, fraction) => {
    expect(passwordPoints(password)).toBe(points)
    expect(pointsStrength(password)).toEqual({ level, fraction })
  })

  const reqs = (met: number, of: number) => Array.from({ length: of }, (_, i) => ({ met: i < met }))
  it.each([
    [0, 4, 'weak'],
    [1, 4, 'weak'],
    [2, 4, 'medium'],
    [3, 4, 'good'],
    [4, 4, 'strong'],
    [2, 5, 'medium'],
    [4, 5, 'strong'],
    [0, 0, 'weak'],
  ])('%i of %i requirements met: %s', (met, of, level) => {
    expect(requirementStrength(reqs(met, of)).level).toBe(level)
  })
})

describe('where a sign-up refusal goes', () => {
  it.each([
    ['用户名已存在', 'username', 'register.errUsernameExists', 0, false, false],
    ['Username is reserved', 'username', '', 0, false, false],
    ['该邮箱已被注册', 'email', 'register.errEmailExists', 0, false, false],
    ['邮箱格式不正确', 'email', '', 0, false, false],
    ['密码格式不正确', 'password', '', 1, true, false],
    ['PASSWORD too short', 'password', '', 1, true, false],
    ['验证码无效或已过期，请重新验证', 'captcha', '', null, true, true],
    ['Captcha expired', 'captcha', '', null, true, true],
    ['昵称最多20个字符（中文一字算2个字符）', null, '', null, true, false],
  ])('%j → %s', (text, field, replaceKey, step, toast, resetSlider) => {
    expect(routeRegisterRefusal(text)).toEqual({ field, replaceKey, step, toast, resetSlider })
  })

  it.each([
    ['邮箱校验服务不可用', 'email'],
    ['Email check failed', 'email'],
    ['Network Error', 'username'],
  ])('a thrown validation error %j goes under %s', (text, field) => {
    expect(validationErrorField(text)).toBe(field)
  })
})

describe('where a new account lands', () => {
  it.each([
    [false, 'pending', false, false, 'register.successPending', '/pending-approval'],
    [false, 'pending', true, false, 'register.successPending', '/pending-approval'],
    // only an explicit false holds a pending account at the gate
    [undefined, 'pending', false, false, 'register.successSetupAvatar', { path: '/profile/avatar', query: { setup: '1' } }],
    [false, 'active', false, false, 'register.successSetupAvatar', { path: '/profile/avatar', query: { setup: '1' } }],
    [true, 'active', true, false, 'login.addAccountSuccess', '/me'],
    [true, 'active', true, true, 'login.addAccountSuccess', '/auth/initial-setup'],
  ])('allowPending %s, status %s, add-account %s, set-up %s', (allow, status, addAccount, setup, toastKey, to) => {
    expect(registerLanding({ allowPendingUserLogin: allow, user: { status, needsInitialSetup: setup }, addAccount })).toEqual({ toastKey, to })
  })
})

describe('the recovery wizard button', () => {
  const base: ForgotState = {
    step: 0,
    online: true,
    busy: false,
    username: 'alice',
    channel: 'email',
    recoverable: true,
    verifyInput: 'a@x.test',
    code: '1234',
    password: 'abc123x',
    confirmPassword: 'abc123x',
    rulesLoaded: true,
    passwordProblem: '',
  }
  it.each<[string, Partial<ForgotState>, boolean]>([
    ['step 0 with a name', {}, true],
    ['step 0 with a blank name', { username: '  ' }, false],
    ['offline', { online: false }, false],
    ['busy', { busy: true }, false],
    ['step 1 ready', { step: 1 }, true],
    ['step 1 without a channel', { step: 1, channel: '' }, false],
    ['step 1 without a target', { step: 1, verifyInput: ' ' }, false],
    ['step 1 sent to support', { step: 1, recoverable: false }, false],
    ['step 2 with 3 digits', { step: 2, code: '123' }, false],
    ['step 2 with 4 digits', { step: 2, code: '1234' }, true],
    ['step 3 ready', { step: 3 }, true],
    ['step 3 mismatch', { step: 3, confirmPassword: 'abc123y' }, false],
    ['step 3 rules not loaded', { step: 3, rulesLoaded: false }, false],
    ['step 3 rules broken', { step: 3, passwordProblem: 'x' }, false],
    ['step 3 empty confirmation', { step: 3, confirmPassword: '' }, false],
  ])('%s → %s', (_, change, enabled) => {
    expect(forgotActionEnabled({ ...base, ...change })).toBe(enabled)
  })

  it.each<[number, ForgotState['channel'], boolean, string]>([
    [0, 'email', true, 'forgotPassword.nextStep'],
    [1, 'email', true, 'forgotPassword.sendCode'],
    [1, '', true, 'forgotPassword.nextStep'],
    [1, 'phone', false, 'forgotPassword.nextStep'],
    [2, 'phone', true, 'forgotPassword.nextStep'],
    [3, 'phone', true, 'forgotPassword.finish'],
  ])('step %i, channel %j, recoverable %s: %s', (step, channel, recoverable, label) => {
    expect(forgotActionLabel({ step, channel, recoverable })).toBe(label)
  })
})

describe('deletion steps', () => {
  it('two steps without verification, four with it; the header follows the step', () => {
    expect(deleteSteps(false)).toEqual(['password', 'confirm'])
    expect(deleteSteps(true)).toEqual(['password', 'channel', 'code', 'confirm'])
    expect(deleteSteps(true).map(deleteActionLabel)).toEqual([
      'deleteAccount.nextStep',
      'deleteAccount.sendCode',
      'deleteAccount.nextStep',
      'deleteAccount.confirmDelete',
    ])
  })
})

describe('verified state', () => {
  const user = (verification: User['verification']) => ({ verification }) as User
  it.each<[User['verification'], number, boolean]>([
    [undefined, 0, false],
    [{ phone: { verified: true } }, 2, true],
    [{ phone: { status: 1 } }, 1, false],
    [{ phone: { status: 1, verified: true } }, 1, true],
    [{ phone: { status: 2 } }, 2, true],
    [{ phone: { status: 0, verified: false } }, 0, false],
  ])('%j: status %i, fully verified %s', (verification, status, full) => {
    expect(phoneStatus(user(verification))).toBe(status)
    expect(isPhoneFullyVerified(user(verification))).toBe(full)
  })

  it.each<[0 | 1 | 2, unknown, boolean]>([
    [1, false, false],
    [1, undefined, true],
    [1, true, true],
    [2, false, true],
    [0, true, false],
    [1, 'false', false],
  ])('phone pages: status %i with allowSamePhoneBind %j → %s', (status, allow, verified) => {
    expect(phoneCountsAsVerified(status, allow)).toBe(verified)
  })

  it('the e-mail counts only when marked verified', () => {
    expect(isEmailVerified(user({ email: { verified: true } }))).toBe(true)
    expect(isEmailVerified(user({ email: {} }))).toBe(false)
    expect(isEmailVerified(null)).toBe(false)
  })
})

describe('e-mail page error text', () => {
  const tr = (k: string) => `<${k}>`
  it.each([
    ['', undefined, '<fallback>'],
    ['Request failed: ', undefined, '<fallback>'],
    ['请求失败：验证码错误', undefined, '<invalid>'],
    ['Request failed: 请求失败: 邮箱已被使用', undefined, '邮箱已被使用'],
    ['Invalid Code supplied', undefined, '<invalid>'],
    ['whatever', 'INVALID_CODE', '<invalid>'],
    ['验证码错误次数过多，请重新获取验证码', 'CODE_ATTEMPTS_EXCEEDED', '验证码错误次数过多，请重新获取验证码'],
    ['发送过于频繁', undefined, '发送过于频繁'],
  ])('%j (%s) → %j', (message, errorCode, text) => {
    expect(emailPageErrorText({ message, errorCode }, tr, 'invalid', 'fallback')).toBe(text)
  })
})
