import { describe, expect, it } from 'vitest'
import type { TemplateField } from '../categories'
import type { Approval } from '../records'
import { emptyForm, makeupDateOf, prefillFrom, readPreset, requestBody, validateForm, withoutSelf, type FormState } from './formRules'

const person = (id: string) => ({ id, username: `u${id}` })
const filled = (over: Partial<FormState> = {}): FormState => ({ ...emptyForm(), choice: 'custom', title: 'Trip', approvers: [person('2')], ...over })

describe('validation order', () => {
  const amount: TemplateField = { key: 'amount', label: '金额', type: 'number', required: true }
  const remote: TemplateField = { key: 'remote', label: '远程', type: 'switch', required: true }
  const note: TemplateField = { key: 'note', label: '备注', type: 'input', required: true }
  const optional: TemplateField = { key: 'extra', label: '其他', required: false }

  it.each([
    ['everything missing reports the title first', { ...emptyForm() }, { key: 'fillTitle' }],
    ['a blank title', filled({ title: '   ' }), { key: 'fillTitle' }],
    ['no category when nothing was chosen and none typed', filled({ choice: null, category: '  ' }), { key: 'fillCategory' }],
    ['a typed category suffices', filled({ choice: null, category: ' 出差 ' }), null],
    ['a template without a category and none typed', filled({ choice: 'template', template: { id: 't1' } }), { key: 'fillCategory' }],
    ['no approver comes after the category', filled({ approvers: [] }), { key: 'fillApprovers' }],
    ['a required number holding text', filled({ fields: [amount], values: { amount: 'abc' } }), { key: 'fillField', field: '金额' }],
    ['a required number holding 0 passes', filled({ fields: [amount], values: { amount: 0 } }), null],
    ['a switch left off passes', filled({ fields: [remote], values: { remote: false } }), null],
    ['a blank required text', filled({ fields: [amount, note], values: { amount: 3, note: ' ' } }), { key: 'fillField', field: '备注' }],
    ['an empty optional field passes', filled({ fields: [optional], values: {} }), null],
  ])('%s', (_, form, expected) => {
    expect(validateForm(form as FormState)).toEqual(expected)
  })
})

describe('prefill from an earlier request', () => {
  const base: Approval = {
    title: 'Trip',
    category: 'expense',
    templateId: 'custom',
    urgent: true,
    formData: { description: 'why', dueDate: '2030-01-02', amount: 5, attachments: '[{"url":"u","name":"n"}]' },
    cc: [{ id: 'c1', username: 'carol' }],
  }

  it('takes a single parallel step as parallel with both approvers', () => {
    const f = prefillFrom({ ...base, steps: [{ type: 'parallel_all', approvers: [person('2'), person('3')] }] })
    expect(f.approvalType).toBe('parallel')
    expect(f.approvers.map((p) => p.id)).toEqual(['2', '3'])
  })

  it('takes the first approver of each step of a sequential request', () => {
    const f = prefillFrom({ ...base, steps: [{ type: 'sequential', approvers: [person('2')] }, { type: 'sequential', approvers: [person('3'), person('4')] }] })
    expect(f.approvalType).toBe('sequential')
    expect(f.approvers.map((p) => p.id)).toEqual(['2', '3'])
  })

  it('copies title, category, urgency, form values, attachments and copies, with custom chosen', () => {
    const f = prefillFrom(base)
    expect(f).toMatchObject({ choice: 'custom', title: 'Trip', category: 'expense', urgent: true, description: 'why', dueDate: '2030-01-02', values: { amount: 5 } })
    expect(f.attachments).toEqual([{ url: 'u', name: 'n' }])
    expect(f.cc).toEqual([{ id: 'c1', username: 'carol', nickname: '', avatar: '' }])
    expect(prefillFrom({ ...base, templateId: 't9' }).choice).toBeNull()
  })
})

describe('preset from the query', () => {
  it('takes only a plain object and skips keys that reach prototypes', () => {
    const p = readPreset('{"__proto__":{"polluted":true},"constructor":{"x":1},"prototype":2,"dateKey":"2027-01-14"}')
    expect(p).toEqual({ dateKey: '2027-01-14' })
    expect(Object.getPrototypeOf(p)).toBe(Object.prototype)
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })

  it.each(['[1,2]', '"text"', '12', 'null', '{broken', ''])('treats %j as empty', (text) => {
    expect(readPreset(text)).toEqual({})
  })

  it.each([
    ['checkin_makeup', { dateKey: '2027-01-14' }, '2027-01-14'],
    ['checkin-makeup', { date: '2027-01-15' }, '2027-01-15'],
    ['checkin_makeup', { enterpriseId: 'e1' }, ''],
    ['leave', { dateKey: '2027-01-14' }, ''],
  ])('make-up day of %s %j', (category, preset, expected) => {
    expect(makeupDateOf(category, preset)).toBe(expected)
  })
})

describe('approvers from the picker', () => {
  it('drops me by id or username and says so once', () => {
    const r = withoutSelf(
      [
        { id: '1', username: 'me' },
        { id: '2', username: 'bob' },
        { id: '3', username: 'cy' },
      ],
      { id: 1, username: 'me' },
    )
    expect(r.kept.map((p) => p.id)).toEqual(['2', '3'])
    expect(r.dropped).toBe(true)
    expect(withoutSelf([{ id: '9', username: 'me' }], { id: '1', username: 'me' }).kept).toEqual([])
    expect(withoutSelf([{ id: '2', username: 'bob' }], { id: '1', username: 'me' }).dropped).toBe(false)
  })
})

describe('request body', () => {
  it('sends approvers with both id and username, copies with either, and the template id', () => {
    const body = requestBody(
      filled({
        choice: 'template',
        template: { id: 7, category: 'leave' },
        approvers: [person('2'), { id: '', username: 'ghost' }],
        cc: [{ id: '', username: 'carol' }, { id: '5', username: '' }],
        values: { days: 2 },
        description: 'd',
      }),
    )
    expect(body).toMatchObject({
      templateId: '7',
      title: 'Trip',
      category: 'leave',
      approvers: [{ id: '2', username: 'u2' }],
      cc: [
        { id: 'carol', username: 'carol' },
        { id: '5', username: '5' },
      ],
      approvalType: 'sequential',
      formData: { days: 2, description: 'd', attachments: [], dueDate: '' },
    })
    expect(requestBody(filled({ choice: null, category: 'x' }))).not.toHaveProperty('templateId')
  })
})
