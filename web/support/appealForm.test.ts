import { describe, expect, it } from 'vitest'
import { appealErrors, appealRecord, type AppealFields } from './appealForm'

const ok: AppealFields = { email: 'a@b.cn', username: 'zhang', reason: '账号被误封，请核实处理', description: '', captchaId: 'c1', captchaCode: '1' }

describe('the account appeal form', () => {
  it.each([
    [{}, {}],
    [{ email: 'a@b' }, { email: 'appeal.validation.emailFormat' }],
    [{ email: 'a b@c.d' }, { email: 'appeal.validation.emailFormat' }],
    [{ reason: ' 太短了 ' }, { reason: 'appeal.validation.reasonMinLength' }],
    // A slider solved and then reset leaves the id without the code.
    [{ captchaCode: '' }, { captchaCode: 'appeal.validation.captchaRequired' }],
    [{ email: '', username: ' ' }, { email: 'appeal.validation.emailRequired', username: 'appeal.validation.usernameRequired' }],
  ])('%j gives %j', (change, errors) => {
    expect(appealErrors({ ...ok, ...change })).toEqual(errors)
  })

  it('sends trimmed fields and leaves out an empty description and no images', () => {
    expect(appealRecord({ ...ok, email: ' a@b.cn ' }, [])).toEqual({ email: 'a@b.cn', username: 'zhang', reason: ok.reason, captchaId: 'c1', captchaCode: '1' })
    expect(appealRecord({ ...ok, description: ' 补充 ' }, ['u1'])).toMatchObject({ description: '补充', images: ['u1'] })
  })
})
