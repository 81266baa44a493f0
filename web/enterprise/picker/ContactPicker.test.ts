// The member picker's plain modes: sources and their order, search over the five fields, the
// line under a name, toggling in selection order, and what confirming emits.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'

const requests: unknown[] = []
let contacts: Record<string, unknown> = {}
vi.mock('@/core/request', async (orig) => ({
  ...(await orig<object>()),
  silentRequest: vi.fn(async (o: unknown) => {
    requests.push(o)
    return { code: 200, data: contacts }
  }),
}))

import { catalogues } from '@/core/i18n'
import ContactPicker from './ContactPicker.vue'
import { entriesOf, entryLine, matchesSearch, toggleEntry, toPickerEntry, type PickerEntry } from './pickerEntries'

const i18n = () => createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
const colleague = { userId: 'c1', username: 'carol', nickname: 'Carol', department: '研发', position: 'manager', email: 'c@x.test' }
const friend = { id: 'f1', username: 'frank', nickname: 'Frank', phone: '+86 139', email: '' }

beforeEach(() => {
  setActivePinia(createPinia())
  requests.length = 0
  contacts = { colleagues: [colleague], friends: [friend, { id: 'f2', username: 'fay', nickname: 'Fay' }] }
})

describe('picker entries', () => {
  it('takes colleagues, friends, or both with colleagues first', () => {
    expect(entriesOf(contacts, 'colleagues').map((e) => e.username)).toEqual(['carol'])
    expect(entriesOf(contacts, 'friends').map((e) => e.username)).toEqual(['frank', 'fay'])
    expect(entriesOf(contacts, 'all').map((e) => [e.username, e.relationship])).toEqual([
      ['carol', 'colleague'],
      ['frank', 'friend'],
      ['fay', 'friend'],
    ])
    expect(entriesOf(null, 'all')).toEqual([])
    expect(toPickerEntry(friend)).toMatchObject({ id: 'f1', userId: 'f1', role: '' })
  })

  it.each([
    ['CAROL', true],
    ['研发', true],
    ['139', false],
    ['  c@x  ', true],
    ['', true],
    ['zzz', false],
  ])('search %j over a colleague: %s', (text, hit) => {
    expect(matchesSearch(toPickerEntry(colleague), text)).toBe(hit)
  })

  it.each([
    [{ department: '研发', role: 'manager' }, 'colleague', '研发 · 高级成员'],
    [{ department: '圈子成员', role: 'member' }, 'colleague', '圈子成员 · 普通成员'],
    [{ role: 'designer' }, 'colleague', 'designer'],
    [{ email: 'a@b.test' }, 'friend', 'a@b.test'],
    [{}, 'friend', '好友'],
    [{}, 'colleague', '圈子成员'],
  ] as const)('line of %j (%s) is %s', (rec, relationship, want) => {
    const g = i18n().global as unknown as { t: (k: string) => string }
    const t = (k: string) => g.t(k)
    expect(entryLine(toPickerEntry({ username: 'u', ...rec }, relationship), t)).toBe(want)
  })

  it('toggles in selection order when multiple, replaces otherwise', () => {
    const [a, b] = entriesOf(contacts, 'friends')
    let sel: PickerEntry[] = []
    sel = toggleEntry(sel, b, true)
    sel = toggleEntry(sel, a, true)
    expect(sel.map((e) => e.username)).toEqual(['fay', 'frank'])
    expect(toggleEntry(sel, b, true).map((e) => e.username)).toEqual(['frank'])
    expect(toggleEntry(sel, a, false).map((e) => e.username)).toEqual(['frank'])
  })
})

describe('ContactPicker', () => {
  it('emits the chosen people in order of choice, reloading for every search', async () => {
    const w = mount(ContactPicker, { props: { visible: true, multiple: true, contactSource: 'all' }, global: { plugins: [i18n()] }, attachTo: document.body })
    await flushPromises()
    const rows = () => [...document.querySelectorAll('[data-test=contact-picker-row]')] as HTMLElement[]
    expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining('Carol'), expect.stringContaining('Frank'), expect.stringContaining('Fay')])
    rows()[2].click()
    rows()[0].click()
    await w.vm.$nextTick()
    const input = document.querySelector('[data-test=contact-picker-search] input') as HTMLInputElement
    input.value = 'fra'
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(requests).toHaveLength(2)
    expect(rows()).toHaveLength(1)
    rows()[0].click()
    await w.vm.$nextTick()
    ;(document.querySelector('[data-test=contact-picker-confirm]') as HTMLButtonElement).click()
    const [chosen] = w.emitted('update:modelValue')![0] as [PickerEntry[]]
    expect(chosen.map((e) => e.username)).toEqual(['fay', 'carol', 'frank'])
    expect(w.emitted('close')).toHaveLength(1)
    w.unmount()
  })

  it('shows the empty state of the source and keeps confirm off with nothing chosen', async () => {
    contacts = { colleagues: [], friends: [] }
    const w = mount(ContactPicker, { props: { visible: true, multiple: true, contactSource: 'friends' }, global: { plugins: [i18n()] }, attachTo: document.body })
    await flushPromises()
    expect(document.body.textContent).toContain('暂无好友')
    expect((document.querySelector('[data-test=contact-picker-confirm]') as HTMLButtonElement).disabled).toBe(true)
    w.unmount()
  })

  it('lets a preset list be confirmed empty, which clears it, but never a fresh pick', async () => {
    const [fay] = entriesOf(contacts, 'friends').filter((e) => e.username === 'fay')
    const w = mount(ContactPicker, { props: { visible: true, multiple: true, contactSource: 'friends', modelValue: [fay] }, global: { plugins: [i18n()] }, attachTo: document.body })
    await flushPromises()
    const confirm = () => document.querySelector('[data-test=contact-picker-confirm]') as HTMLButtonElement
    const row = ([...document.querySelectorAll('[data-test=contact-picker-row]')] as HTMLElement[]).find((r) => r.textContent?.includes('Fay'))!
    row.click()
    await w.vm.$nextTick()
    expect(confirm().disabled).toBe(false)
    confirm().click()
    expect(w.emitted('update:modelValue')![0]).toEqual([[]])
    w.unmount()
    // Single mode with a preset still needs a choice.
    const single = mount(ContactPicker, { props: { visible: true, contactSource: 'friends', modelValue: fay }, global: { plugins: [i18n()] }, attachTo: document.body })
    await flushPromises()
    ;(document.querySelector('.contact-picker__chip') as HTMLButtonElement).click()
    await single.vm.$nextTick()
    expect(confirm().disabled).toBe(true)
    single.unmount()
  })

  it('approver mode never lists me, numbers the sequential order and emits the users with the type', async () => {
    const { useUserStore } = await import('@/account')
    useUserStore().setUser({ id: 'me1', username: 'me' })
    contacts = { colleagues: [colleague, { userId: 'me1', username: 'me', nickname: 'Me' }, { userId: 'd1', username: 'dan', nickname: 'Dan' }], friends: [] }
    const w = mount(ContactPicker, { props: { visible: true, approverMode: true }, global: { plugins: [i18n()] }, attachTo: document.body })
    await flushPromises()
    const rows = () => [...document.querySelectorAll('[data-test=contact-picker-row]')] as HTMLElement[]
    expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining('Carol'), expect.stringContaining('Dan')])
    const confirm = () => document.querySelector('[data-test=contact-picker-confirm]') as HTMLButtonElement
    expect(confirm().disabled).toBe(true)
    rows()[1].click()
    rows()[0].click()
    await w.vm.$nextTick()
    expect(document.querySelector('[data-test=contact-picker-chips]')!.textContent).toMatch(/1\. Dan.*2\. Carol/)
    ;(document.querySelector('[data-test=contact-picker-mode-parallel]') as HTMLButtonElement).click()
    await w.vm.$nextTick()
    confirm().click()
    const [payload] = w.emitted('confirm')![0] as [{ users: PickerEntry[]; approvalType: string }]
    expect(payload.users.map((e) => e.username)).toEqual(['dan', 'carol'])
    expect(payload.approvalType).toBe('parallel')
    expect(w.emitted('close')).toHaveLength(1)
    expect(w.emitted('update:modelValue')).toBeUndefined()
    w.unmount()
  })
})
