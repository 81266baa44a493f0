import { describe, expect, it, vi } from 'vitest'
import { nicknameWidth, validateNickname } from './nickname'
import { configFromReply, isWeakPassword, passwordIssue, requirementList, usePasswordConfig } from './passwordRules'
import { SLIDER_MAX_SAMPLES, SLIDER_TRACK_WIDTH, SLIDER_HANDLE_WIDTH, useSliderCaptcha } from './sliderCaptcha'
import { verificationErrorText } from './verificationError'

describe('password rules', () => {
  const cases: [string, string, number, string | null][] = [
    ['alphanumeric', '', 6, null],
    ['alphanumeric', 'ab12', 6, 'password.errMinLength'],
    ['alphanumeric', 'abc123', 6, null],
    ['alphanumeric', 'abc12!', 6, 'password.errAlphanumeric'],
    ['alphanumeric', '１２３４５６', 6, 'password.errAlpha'],
    ['alphanumeric', 'ａｂｃ１２９', 6, null],
    ['alphanumeric', 'abcdefg', 6, 'password.errDigit'],
    ['alphanumeric', 'password1', 6, 'password.errWeak'],
    ['alphanumeric', 'PassWord1', 6, 'password.errWeak'],
    ['alphanumeric', 'ab1', 3, null],
    ['no-such-rule', 'abc12!', 6, 'password.errAlphanumeric'],
    ['numbers', '1357924', 6, null],
    ['numbers', '１３５７９２', 6, 'password.errNumbers'],
    ['numbers', '123456', 6, 'password.errWeak'],
    ['numbers', '777777', 6, 'password.errWeak'],
    ['numbers', '765432', 6, 'password.errWeak'],
    ['mixed', 'abc123', 6, 'password.errUpper'],
    ['mixed', 'ABC123', 6, 'password.errLower'],
    ['mixed', 'Abcdef', 6, 'password.errDigit'],
    ['mixed', 'Abc-12x', 6, null],
    ['strong', 'Abc123x', 6, 'password.errSpecial'],
    ['strong', 'Abc123x！', 6, null],
    ['strong', 'Abc123x@', 6, null],
  ]
  it.each(cases)('%s: %j', (rule, password, min, key) => {
    expect(passwordIssue(password, { passwordRule: rule, minPasswordLength: min })?.key ?? null).toBe(key)
  })

  it('weak patterns', () => {
    expect(isWeakPassword('aaaa')).toBe(true)
    expect(isWeakPassword('aaa')).toBe(false)
    expect(isWeakPassword('abcd')).toBe(true)
    expect(isWeakPassword('dcba')).toBe(true)
    expect(isWeakPassword('abce')).toBe(false)
    expect(isWeakPassword('  QWERTY  ')).toBe(true)
  })

  it('requirements follow the rule and end with the not-weak item', () => {
    expect(requirementList('', { passwordRule: 'strong', minPasswordLength: 8 }).map((r) => [r.key, r.met])).toEqual([
      ['password.reqMinLength', false],
      ['password.reqLower', false],
      ['password.reqUpper', false],
      ['password.reqDigit', false],
      ['password.reqSpecial', false],
      ['password.reqNotWeak', false],
    ])
    expect(requirementList('x7', { passwordRule: 'alphanumeric', minPasswordLength: 6 }).map((r) => r.met)).toEqual([false, true, true, true])
  })

  it('reads the published rules from either nesting; unusable values keep the defaults', () => {
    expect(configFromReply({ data: { minPasswordLength: 8, passwordRule: 'mixed' } }).config).toEqual({ minPasswordLength: 8, passwordRule: 'mixed' })
    expect(configFromReply({ data: { data: { minPasswordLength: 4 } } }).config).toEqual({ minPasswordLength: 4, passwordRule: 'alphanumeric' })
    expect(configFromReply({ data: { minPasswordLength: '8', passwordRule: '' } }).config).toEqual({ minPasswordLength: 6, passwordRule: 'alphanumeric' })
  })

  it('the sign-in minimum never exceeds 6', () => {
    const c = usePasswordConfig()
    expect(c.signInMinLength.value).toBe(6)
    c.passwordConfig.value = { minPasswordLength: 10, passwordRule: 'mixed' }
    expect(c.signInMinLength.value).toBe(6)
    c.passwordConfig.value = { minPasswordLength: 4, passwordRule: 'mixed' }
    expect(c.signInMinLength.value).toBe(4)
  })
})

describe('nickname', () => {
  it.each([
    ['张三', 4, ''],
    ['张', 2, ''],
    ['一二三四五六七八九十壹', 22, 'common.validation.nicknameMax'],
    ['a', 1, 'common.validation.nicknameMin'],
    ['   ', 3, ''],
    ['abcdefghij一二三四五', 20, ''],
  ])('%s', (name, width, error) => {
    expect(nicknameWidth(name)).toBe(width)
    expect(validateNickname(name, (k) => k)).toBe(error)
  })
})

describe('verification error text', () => {
  const tr = (k: string) => `<${k}>`
  it.each([
    ['', undefined, '<fallback>'],
    ['Request failed: Request failed: 验证码错误', 'INVALID_CODE', '<invalid>'],
    ['Code mismatch', 'INVALID_CODE', '<invalid>'],
    ['Request failed with status code 500', undefined, '<fallback>'],
    ['Request failed: ', undefined, '<fallback>'],
    // Too many attempts reads like a wrong code but must say what it is.
    ['验证码错误次数过多，请重新获取验证码', 'CODE_ATTEMPTS_EXCEEDED', '验证码错误次数过多，请重新获取验证码'],
    ['Request failed: 请求过于频繁', undefined, '请求过于频繁'],
  ])('%j (%s)', (message, errorCode, expected) => {
    expect(verificationErrorText({ message, errorCode }, tr, 'invalid', 'fallback')).toBe(expected)
  })
})

describe('slider captcha', () => {
  function setup(accept = true) {
    let clock = 0
    const api = {
      getCaptcha: vi.fn(async () => ({ success: true, data: { captchaId: 'c1' } })),
      verifySliderCaptcha: vi.fn(async () => ({ success: accept })),
    }
    const events = { solved: vi.fn(), reset: vi.fn() }
    const s = useSliderCaptcha(api, events, () => clock)
    return { s, api, events, tick: (ms: number) => (clock += ms) }
  }
  const travel = SLIDER_TRACK_WIDTH - SLIDER_HANDLE_WIDTH

  it('released at 0.97 the handle returns and nothing is sent', async () => {
    const { s, api, events } = setup()
    await s.load()
    expect(s.start(100, true)).toBe(true)
    s.move(100 + travel * 0.97)
    await s.release()
    expect(s.position.value).toBe(0)
    expect(s.status.value).toBe('idle')
    expect(api.verifySliderCaptcha).not.toHaveBeenCalled()
    expect(events.solved).not.toHaveBeenCalled()
  })

  it('released at 0.99 one verify call with at most 200 samples, then solved', async () => {
    const { s, api, events, tick } = setup()
    await s.load()
    s.start(0, true)
    for (let i = 1; i <= 300; i++) {
      tick(3)
      s.move((travel * 0.99 * i) / 300)
    }
    await s.release()
    expect(api.verifySliderCaptcha).toHaveBeenCalledOnce()
    const [id, track] = api.verifySliderCaptcha.mock.calls[0] as unknown as [string, { t: number; x: number }[]]
    expect(id).toBe('c1')
    expect(track.length).toBe(SLIDER_MAX_SAMPLES)
    expect(track[0]).toEqual({ t: 0, x: 0 })
    expect(s.status.value).toBe('success')
    expect(events.solved).toHaveBeenCalledWith('c1')
    expect(s.start(0, true)).toBe(false)
  })

  it('a refused attempt resets after a pause with a new captcha', async () => {
    vi.useFakeTimers()
    try {
      const { s, api, events } = setup(false)
      await s.load()
      s.start(0, true)
      s.move(travel)
      await s.release()
      expect(s.status.value).toBe('fail')
      await vi.advanceTimersByTimeAsync(600)
      expect(events.reset).toHaveBeenCalledOnce()
      expect(api.getCaptcha).toHaveBeenCalledTimes(2)
      expect(s.status.value).toBe('idle')
    } finally {
      vi.useRealTimers()
    }
  })

  it('only the primary button starts a drag, and a cancelled pointer returns the handle', async () => {
    const { s } = setup()
    await s.load()
    expect(s.start(0, false)).toBe(false)
    s.start(0, true)
    s.move(travel / 2)
    expect(s.position.value).toBeCloseTo(0.5)
    s.cancel()
    expect(s.position.value).toBe(0)
  })
})
