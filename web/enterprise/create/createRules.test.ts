import { describe, expect, it } from 'vitest'
import { createBody, createProblems, emptyForm, progressOf, websiteProblem } from './createRules'

const good = { ...emptyForm(), name: '星河科技', contactPhone: '86 13912345678', contactEmail: 'hi@acme.test' }

describe('creating an enterprise', () => {
  it.each([
    ['a bare host', 'acme.test', 'enterprise.create.websiteError'],
    ['the scheme alone', 'https://', 'enterprise.create.websiteFormatError'],
    ['empty', '', ''],
    ['upper-case scheme', 'HTTPS://acme.test/x', ''],
    ['another scheme', 'ftp://acme.test', 'enterprise.create.websiteError'],
  ])('website: %s', (_n, value, expected) => {
    expect(websiteProblem(value)).toBe(expected)
  })

  it.each([
    ['a good form', good, {}],
    ['a one-character name with a space', { ...good, name: 'A ' }, { name: 'enterprise.create.nameMinLength' }],
    ['no name', { ...good, name: '  ' }, { name: 'enterprise.create.nameRequired' }],
    ['a bad e-mail', { ...good, contactEmail: 'a@b' }, { contactEmail: 'enterprise.create.contactEmailFormat' }],
    ['no phone', { ...good, contactPhone: '' }, { contactPhone: 'enterprise.create.contactPhoneRequired' }],
  ])('%s', (_n, form, expected) => {
    expect(createProblems(form)).toEqual(expected)
  })

  it('writes each contact pair twice and leaves empty optional fields out; progress ends at 100 %', () => {
    expect(createBody({ ...good, description: ' ', website: ' https://acme.test ' })).toEqual({
      name: '星河科技',
      contactPhone: '86 13912345678',
      phone: '86 13912345678',
      contactEmail: 'hi@acme.test',
      email: 'hi@acme.test',
      website: 'https://acme.test',
    })
    expect([1, 5].map(progressOf)).toEqual(['20%', '100%'])
  })
})
