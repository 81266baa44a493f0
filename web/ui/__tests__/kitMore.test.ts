import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import AES from 'crypto-js/aes'
import { resetTextKeyForTests } from '@/core/textKey'
import { service } from '@/core/request'
import { fakeService, ok } from '@/core/testSupport'
import VeInput from '../VeInput.vue'
import VeSheet from '../VeSheet.vue'
import VeDialog from '../VeDialog.vue'
import PickerSheet from '../PickerSheet.vue'
import PageHeader from '../PageHeader.vue'
import InputDialog from '../dialogs/InputDialog.vue'
import ClearChatChoiceDialog from '../dialogs/ClearChatChoiceDialog.vue'
import ConfirmDialog from '../dialogs/ConfirmDialog.vue'
import { makeTestI18n } from './kitTestEnv'

const kit = () => ({ plugins: [makeTestI18n()] })

beforeEach(() => {
  document.body.innerHTML = ''
})
const transport = service.defaults.adapter
afterEach(() => {
  service.defaults.adapter = transport
  resetTextKeyForTests()
})

describe('VeInput enciphered placeholder', () => {
  it('shows a plain placeholder as it is and deciphers a marked one once the key arrives', async () => {
    const key = 'kit-test-passphrase'
    const svc = fakeService(() => ok({ key }))
    service.defaults.adapter = svc.adapter
    const keyCalls = () => svc.calls.filter((c) => c.url.endsWith('/encrypted-text/key')).length
    const plain = mount(VeInput, { global: kit(), props: { placeholder: '请输入' } })
    expect(plain.find('input').attributes('placeholder')).toBe('请输入')
    expect(keyCalls()).toBe(0)

    const marked = AES.encrypt('请输入金额', key).toString()
    const w = mount(VeInput, { global: kit(), props: { placeholder: marked } })
    expect(w.find('input').attributes('placeholder')).toBe('')
    await flushPromises()
    await nextTick()
    expect(keyCalls()).toBe(1)
    // The cipher loads with the key.
    await vi.waitFor(() => expect(w.find('input').attributes('placeholder')).toBe('请输入金额'))
  })
})

describe('VeSheet', () => {
  it('closes by backdrop or Escape only when allowed; the close button always closes', async () => {
    for (const allowed of [true, false]) {
      const w = mount(VeSheet, { global: kit(), props: { modelValue: true, title: 'S', closeOnClickBackdrop: allowed }, attachTo: document.body })
      await nextTick()
      const root = document.querySelector<HTMLElement>('.ve-sheet')
      root?.click()
      root?.querySelector('.ve-sheet__panel')?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
      expect(w.emitted('update:modelValue')?.length ?? 0).toBe(allowed ? 2 : 0)
      document.querySelector<HTMLElement>('.ve-sheet__close')?.click()
      expect(w.emitted('close')?.length).toBe(allowed ? 3 : 1)
      w.unmount()
      document.body.innerHTML = ''
    }
  })
})

describe('modal behaviour shared by the dialog, the sheet and the picker sheet', () => {
  function tab(from: Element | null, shift = false) {
    const e = new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true })
    from?.dispatchEvent(e)
    return e
  }

  it.each([
    ['dialog', () => mount(VeDialog, { global: kit(), props: { modelValue: true, title: 'D' }, slots: { default: '<input class="a"><button class="b">b</button>' }, attachTo: document.body })],
    ['sheet', () => mount(VeSheet, { global: kit(), props: { modelValue: true, title: 'S' }, slots: { default: '<input class="a"><button class="b">b</button>' }, attachTo: document.body })],
    ['picker sheet', () => mount(PickerSheet, { props: { open: true, cancelText: 'C', confirmText: 'OK' }, slots: { default: '<input class="a"><button class="b">b</button>' }, attachTo: document.body })],
  ])('%s: takes focus on opening and keeps Tab inside, wrapping both ways', async (_name, make) => {
    const w = make()
    await nextTick()
    await nextTick()
    const panel = document.querySelector<HTMLElement>('[role="dialog"]')!
    expect(panel.contains(document.activeElement)).toBe(true)
    const controls = Array.from(panel.querySelectorAll<HTMLElement>('button, input'))
    const first = controls[0]
    const last = controls[controls.length - 1]
    last.focus()
    expect(tab(last).defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(first)
    expect(tab(first, true).defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(last)
    // Between the ends Tab moves as usual.
    first.focus()
    expect(tab(first).defaultPrevented).toBe(false)
    w.unmount()
    document.body.innerHTML = ''
  })

  it('the picker sheet cancels on its backdrop and on Escape, and stops the page scrolling while open', async () => {
    const w = mount(PickerSheet, { props: { open: true, cancelText: 'C', confirmText: 'OK' }, attachTo: document.body })
    await nextTick()
    expect(document.body.style.overflow).toBe('hidden')
    document.querySelector<HTMLElement>('.ve-picker-sheet__panel')?.click()
    expect(w.emitted('cancel')).toBeUndefined()
    document.querySelector<HTMLElement>('.ve-picker-sheet')?.click()
    const esc = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    document.querySelector('.ve-picker-sheet__panel')?.dispatchEvent(esc)
    expect(esc.defaultPrevented).toBe(true)
    expect(w.emitted('cancel')).toHaveLength(2)
    await w.setProps({ open: false })
    expect(document.body.style.overflow).toBe('')
    w.unmount()
  })
})

describe('PageHeader', () => {
  it('emits back and then goes back in the router history', async () => {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p*', component: { render: () => null } }] })
    await router.push('/a')
    await router.push('/b')
    const back = vi.spyOn(router, 'back')
    const w = mount(PageHeader, { global: { plugins: [router, makeTestI18n()] }, props: { title: 'T' } })
    await w.find('.page-header__back').trigger('click')
    expect(w.emitted('back')).toHaveLength(1)
    expect(back).toHaveBeenCalledOnce()
    const stay = mount(PageHeader, { global: { plugins: [router, makeTestI18n()] }, props: { autoBack: false } })
    await stay.find('.page-header__back').trigger('click')
    expect(back).toHaveBeenCalledOnce()
  })

  it('emits submit only while neither disabled nor loading', async () => {
    for (const [props, count] of [
      [{}, 1],
      [{ submitDisabled: true }, 0],
      [{ submitLoading: true }, 0],
    ] as const) {
      const w = mount(PageHeader, { global: kit(), props: { submitText: '保存', ...props } })
      await w.find('.page-header__submit').trigger('click')
      expect(w.emitted('submit')?.length ?? 0).toBe(count)
      expect(w.find('.page-header__submit .ve-spinner').exists()).toBe('submitLoading' in props)
    }
  })
})

describe('dialog components', () => {
  it('InputDialog resets its text from modelValue each time it opens', async () => {
    const w = mount(InputDialog, { global: kit(), props: { visible: false, modelValue: 'first' }, attachTo: document.body })
    await w.setProps({ visible: true })
    const ta = () => document.querySelector('textarea') as HTMLTextAreaElement
    expect(ta().value).toBe('first')
    ta().value = 'edited'
    ta().dispatchEvent(new Event('input'))
    expect(w.emitted('update:modelValue')?.[0]).toEqual(['edited'])
    await w.setProps({ visible: false })
    await w.setProps({ visible: true, modelValue: 'second' })
    expect(ta().value).toBe('second')
    w.unmount()
  })

  it('ClearChatChoiceDialog reselects the first option when the chosen one disappears', async () => {
    const w = mount(ClearChatChoiceDialog, {
      global: kit(),
      props: { visible: true, options: [{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }] },
      attachTo: document.body,
    })
    await nextTick()
    document.querySelectorAll<HTMLElement>('.ve-cell')[1].click()
    await nextTick()
    await w.setProps({ options: [{ value: 'c', label: 'C' }, { value: 'a', label: 'A' }] })
    await nextTick()
    document.querySelector<HTMLElement>('.ve-button--danger')?.click()
    expect(w.emitted('confirm')).toEqual([['c']])
    expect(w.emitted('update:visible')).toEqual([[false]])
    w.unmount()
  })

  it('ConfirmDialog without cancel is not closed by its backdrop and fills the width with its button', async () => {
    vi.useFakeTimers()
    const w = mount(ConfirmDialog, { global: kit(), props: { visible: true, message: 'M', showCancel: false, type: 'error' }, attachTo: document.body })
    await nextTick()
    vi.advanceTimersByTime(500)
    document.querySelector<HTMLElement>('.ve-dialog')?.click()
    expect(w.emitted('cancel')).toBeUndefined()
    const confirm = document.querySelector('.ve-dialog__footer .ve-button')
    expect(confirm?.className).toContain('ve-button--danger')
    expect(confirm?.className).toContain('ve-button--block')
    expect(document.querySelector('.ve-dialog__title')?.textContent).toBe('确认')
    vi.useRealTimers()
    w.unmount()
  })
})
