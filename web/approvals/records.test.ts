import { describe, expect, it } from 'vitest'
import { applicantNameOf, attachmentsOf, canDecide, formRowsOf, listStatusOf, sequentialStepState, type Approval } from './records'
import { categoryFilterValues, categoryLabel } from './categories'
import { zhTexts } from './testTexts'

const texts = zhTexts()

describe('applicant name on list cards', () => {
  it.each([
    ['applicantName wins', { applicantName: 'Amy', applicant: { username: 'bob' } }, 'Amy'],
    ['blank applicantName falls through', { applicantName: '  ', applicant: { username: 'bob' } }, 'bob'],
    ['JSON text with username', { applicant: '{"username":"li","name":"Li Lei"}' }, 'li'],
    ['JSON text with only name', { applicant: '{"name":"Li Lei"}' }, 'Li Lei'],
    ['JSON text without names shows the text', { applicant: '{"id":7}' }, '{"id":7}'],
    ['braces that are not JSON', { applicant: '{not json}' }, '{not json}'],
    ['plain text', { applicant: 'wang' }, 'wang'],
    ['blank text', { applicant: '   ' }, '未知'],
    ['object by name then id', { applicant: { name: '', id: 'u9' } }, 'u9'],
    ['nothing at all', {}, '未知'],
  ])('%s', (_, record, expected) => {
    expect(applicantNameOf(record as Approval)).toBe(expected)
  })
})

describe('list status', () => {
  it.each([
    [undefined, 'pending'],
    [3, 'pending'],
    ['APPROVED', 'approved'],
    ['Rejected', 'rejected'],
    ['canceled', 'canceled'],
    ['Weird', 'Weird'],
  ])('%s → %s', (input, expected) => expect(listStatusOf(input)).toBe(expected))
})

describe('who may decide', () => {
  const request = (over: Partial<Approval> = {}, step: Record<string, unknown> = {}): Approval => ({
    status: 'pending',
    currentStepIndex: 1,
    steps: [
      { status: 'approved', approvers: [{ id: 'b' }], decisions: [{ approverId: 'b', decision: 'approved' }] },
      { status: 'pending', approvers: [{ id: 7 }, { id: 'd' }], decisions: [], ...step },
    ],
    ...over,
  })

  it.each([
    ['an approver of the current step (ids compared as text)', request(), '7', true],
    ['an approver of an earlier step', request(), 'b', false],
    ['someone outside the flow', request(), 'x', false],
    ['nobody signed in', request(), '', false],
    ['one who already decided in this step', request({}, { decisions: [{ approverId: 7, decision: 'approved' }] }), '7', false],
    ['while the current step is still waiting', request({}, { status: 'waiting' }), '7', false],
    ['once the request is no longer pending', request({ status: 'approved' }), '7', false],
    ['a step index beyond the steps', request({ currentStepIndex: 5 }), '7', false],
  ])('%s', (_, a, me, expected) => {
    expect(canDecide(a, me)).toBe(expected)
  })

  it('reads a missing step index as the first step', () => {
    const a: Approval = { status: 'pending', steps: [{ status: 'pending', approvers: [{ id: 'c' }] }] }
    expect(canDecide(a, 'c')).toBe(true)
  })
})

describe('flow states of a sequential request', () => {
  it('shows a finished step by its status, else by its place against the current one', () => {
    const steps = [{ status: 'approved' }, {}, { status: 'pending' }, {}, { status: 'skipped' }]
    expect(steps.map((s, i) => sequentialStepState(s, i, 2))).toEqual(['approved', 'completed', 'active', 'pending', 'skipped'])
  })
})

describe('form rows of the detail page', () => {
  it('labels reasons by category, hides bookkeeping keys and empty values, and formats values', () => {
    const a: Approval = {
      formData: {
        description: 'x',
        attachments: [],
        dueDate: '2027-01-01',
        enterpriseId: 'e1',
        makeupAppliedAt: 1,
        reason: '忘了',
        punchType: 'out',
        amount: 12,
        empty: '',
        gone: null,
        items: [{ n: 1 }],
        oddKey: 'v',
      },
    }
    const rows = formRowsOf(a, 'checkin_makeup', texts)
    expect(rows.map((r) => [r.label, r.value])).toEqual([
      ['补签原因', '忘了'],
      ['签到类型', '结束'],
      ['报销金额（元）', '12'],
      ['物品清单', '[\n  {\n    "n": 1\n  }\n]'],
      ['oddKey', 'v'],
    ])
    expect(formRowsOf({ formData: { reason: 'r' } }, 'leave', texts)[0].label).toBe('请假事由')
    expect(formRowsOf({ formData: { reason: 'r' } }, 'expense', texts)[0].label).toBe('原因')
  })

  it('reads attachments as an array or JSON text, falling back to the top level; unreadable is none', () => {
    expect(attachmentsOf({ formData: { attachments: '[{"url":"u","name":"a.pdf"}]' } })).toEqual([{ url: 'u', name: 'a.pdf' }])
    expect(attachmentsOf({ formData: { attachments: '{oops' } })).toEqual([])
    expect(attachmentsOf({ formData: {}, attachments: [{ url: 'v', name: 'b' }] } as Approval)).toEqual([{ url: 'v', name: 'b' }])
  })
})

describe('categories', () => {
  it.each([
    ['custom', undefined, '自定义审批'],
    [' Checkin-Makeup ', undefined, '补签申请'],
    ['leave', '年假申请', '年假申请'],
    ['hr', undefined, '人事'],
    ['marketing', undefined, 'marketing'],
    ['', undefined, '-'],
  ])('%s labelled %s', (category, name, expected) => {
    expect(categoryLabel(category, texts, name)).toBe(expected)
  })

  it('builds the filter from enabled templates: all, known in order, others, custom last', () => {
    const tpl = (category: string, enable = true) => ({ category, enable })
    expect(categoryFilterValues([tpl('seal'), tpl('travel'), tpl('leave'), tpl('budget', false), tpl('custom')])).toEqual(['all', 'leave', 'seal', 'travel', 'custom'])
    expect(categoryFilterValues([])).toEqual(['all', 'leave', 'expense', 'purchase', 'seal', 'overtime', 'regularization', 'resignation', 'transfer', 'checkin_makeup'])
  })
})
