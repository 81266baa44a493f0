import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { setToastContainer } from '@/core/toast'
import { i18n } from '@/core/i18n'
import {
  CONFIRM_STYLE_ID,
  dialog,
  showAlert,
  showClearChatChoiceDialog,
  showConfirm,
  showPrompt,
} from '../dialog'

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)
const click = (sel: string) => {
  const el = q(sel)
  if (!el) throw new Error(`missing ${sel}`)
  el.click()
}
async function flushMounted() {
  await nextTick()
  await nextTick()
}

let toasts: { message: string; type?: string }[] = []
beforeEach(() => {
  i18n.global.locale.value = 'zh-CN'
  vi.useFakeTimers()
  document.body.innerHTML = ''
  toasts = []
  setToastContainer({
    addToast: (o) => {
      toasts.push({ message: o.message, type: o.type })
      return toasts.length
    },
    removeToast: () => {},
    clearAll: () => {},
  })
})
afterEach(() => {
  setToastContainer(null)
  vi.useRealTimers()
})

describe('confirm and alert', () => {
  it('showConfirm resolves true on confirm only after the fade-out removed the overlay', async () => {
    const p = showConfirm({ message: '<b>删除?</b>', type: 'danger' })
    const panel = q('.velnor-confirm-panel')
    expect(panel?.getAttribute('role')).toBe('dialog')
    expect(panel?.getAttribute('aria-modal')).toBe('true')
    expect(q('.velnor-confirm-message')?.textContent).toBe('<b>删除?</b>')
    expect(q('.velnor-confirm-message b')).toBeNull()
    expect(q('.velnor-confirm-title')?.textContent).toBe('确认')
    const buttons = [...document.querySelectorAll('.velnor-confirm-button')].map((b) => b.className)
    expect(buttons).toEqual(['velnor-confirm-button cancel', 'velnor-confirm-button confirm danger'])
    expect(document.activeElement).toBe(q('.velnor-confirm-button.confirm'))
    expect(document.getElementById(CONFIRM_STYLE_ID)).not.toBeNull()

    let settled: boolean | undefined
    void p.then((v) => (settled = v))
    click('.velnor-confirm-button.confirm')
    click('.velnor-confirm-button.cancel') // a second press after settling changes nothing
    await vi.advanceTimersByTimeAsync(159)
    expect(settled).toBeUndefined()
    expect(q('.velnor-confirm-overlay')).not.toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(settled).toBe(true)
    expect(q('.velnor-confirm-overlay')).toBeNull()
  })

  it('cancel and a backdrop click resolve false; Escape does nothing', async () => {
    const a = showConfirm('A?')
    click('.velnor-confirm-button.cancel')
    await vi.advanceTimersByTimeAsync(160)
    await expect(a).resolves.toBe(false)

    const b = showConfirm('B?')
    const esc = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    q('.velnor-confirm-panel')?.dispatchEvent(esc)
    expect(esc.defaultPrevented).toBe(true)
    await vi.advanceTimersByTimeAsync(500)
    expect(q('.velnor-confirm-overlay')).not.toBeNull()
    q('.velnor-confirm-panel')?.click() // inside the panel: no effect
    await vi.advanceTimersByTimeAsync(500)
    expect(q('.velnor-confirm-overlay')).not.toBeNull()
    click('.velnor-confirm-overlay')
    await vi.advanceTimersByTimeAsync(160)
    await expect(b).resolves.toBe(false)
    expect(document.querySelectorAll(`#${CONFIRM_STYLE_ID}`)).toHaveLength(1)
  })

  it('dialog.confirm rejects with "cancel" while showConfirm resolves false', async () => {
    const p = dialog.confirm('Sure?', 'Title')
    const caught = p.catch((e: unknown) => e)
    expect(q('.velnor-confirm-button.confirm')?.className).toContain('warning')
    click('.velnor-confirm-button.cancel')
    await vi.advanceTimersByTimeAsync(160)
    expect(await caught).toBe('cancel')

    const ok = dialog.confirm('Sure?')
    click('.velnor-confirm-button.confirm')
    await vi.advanceTimersByTimeAsync(160)
    await expect(ok).resolves.toBe(true)
  })

  it('alert is an alertdialog with one button that neither the backdrop nor Escape closes', async () => {
    let done = false
    const p = showAlert({ message: 'Saved' }).then(() => (done = true))
    expect(q('.velnor-confirm-panel')?.getAttribute('role')).toBe('alertdialog')
    expect(q('.velnor-confirm-title')?.textContent).toBe('提示')
    expect(document.querySelectorAll('.velnor-confirm-button')).toHaveLength(1)
    expect(q('.velnor-confirm-button')?.textContent).toBe('知道了')
    click('.velnor-confirm-overlay')
    q('.velnor-confirm-panel')?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await vi.advanceTimersByTimeAsync(500)
    expect(done).toBe(false)
    click('.velnor-confirm-button.confirm')
    await vi.advanceTimersByTimeAsync(160)
    await p
    expect(done).toBe(true)
  })
})

describe('prompt', () => {
  it('a textarea prompt without rows shows six rows; rows and maxlength given as texts are read as numbers', async () => {
    const a = showPrompt('说点什么', undefined, { inputType: 'textarea' }).catch(() => null)
    await flushMounted()
    expect(q('textarea')?.getAttribute('rows')).toBe('6')
    expect(q<HTMLTextAreaElement>('textarea')?.placeholder).toBe('说点什么')
    expect(q('.ve-dialog__title')?.textContent).toBe('输入')
    click('.ve-dialog__footer .ve-button--secondary')
    await vi.advanceTimersByTimeAsync(200)
    await a

    const b = showPrompt('x', 'T', { inputAttributes: { rows: '4', maxlength: '8' } }).catch(() => null)
    await flushMounted()
    expect(q('textarea')?.getAttribute('rows')).toBe('4')
    expect(q('textarea')?.getAttribute('maxlength')).toBe('8')
    click('.ve-dialog__footer .ve-button--secondary')
    await vi.advanceTimersByTimeAsync(200)
    await b
  })

  it('resolves the text after the 200 ms leave and removes everything it added', async () => {
    const p = showPrompt('name', 'Rename', { inputValue: 'old' })
    await flushMounted()
    const ta = q<HTMLTextAreaElement>('textarea')
    expect(ta?.value).toBe('old')
    expect(ta?.getAttribute('rows')).toBe('1')
    if (!ta) throw new Error('no field')
    ta.value = 'new name'
    ta.dispatchEvent(new Event('input'))
    await nextTick()
    let value: string | undefined
    void p.then((v) => (value = v))
    click('.ve-dialog__footer .ve-button--primary')
    await vi.advanceTimersByTimeAsync(199)
    expect(value).toBeUndefined()
    await vi.advanceTimersByTimeAsync(1)
    expect(value).toBe('new name')
    expect(q('.velnor-mounted-dialog')).toBeNull()
    expect(q('.ve-dialog')).toBeNull()
  })

  it('a refusing validator keeps the prompt open and shows its text (or the default) as an error toast', async () => {
    const verdicts: (string | boolean | undefined)[] = ['太短', undefined, true]
    const p = showPrompt('code', 'Code', { inputValue: 'ab', inputValidator: () => verdicts.shift() })
    await flushMounted()
    click('.ve-dialog__footer .ve-button--primary')
    await vi.advanceTimersByTimeAsync(300)
    click('.ve-dialog__footer .ve-button--primary')
    await vi.advanceTimersByTimeAsync(300)
    expect(toasts).toEqual([
      { message: '太短', type: 'error' },
      { message: '输入验证失败', type: 'error' },
    ])
    expect(q('.ve-dialog')).not.toBeNull()
    click('.ve-dialog__footer .ve-button--primary')
    await vi.advanceTimersByTimeAsync(200)
    await expect(p).resolves.toBe('ab')
  })

  it('cancel rejects with an error whose action is "cancel"; dialog.prompt resolves {value}', async () => {
    const p = showPrompt('x').catch((e: unknown) => e)
    await flushMounted()
    click('.ve-dialog__footer .ve-button--secondary')
    await vi.advanceTimersByTimeAsync(200)
    const err = (await p) as Error & { action?: string }
    expect(err).toBeInstanceOf(Error)
    expect(err.message).toBe('cancel')
    expect(err.action).toBe('cancel')

    const ok = dialog.prompt('x', 't', { inputValue: 'v' })
    await flushMounted()
    click('.ve-dialog__footer .ve-button--primary')
    await vi.advanceTimersByTimeAsync(200)
    await expect(ok).resolves.toEqual({ value: 'v' })
  })

  it('keeps confirm disabled for blank text unless empty is allowed', async () => {
    const p = showPrompt('x', 't', { inputValue: '   ' }).catch(() => 'cancelled')
    await flushMounted()
    expect(q<HTMLButtonElement>('.ve-dialog__footer .ve-button--primary')?.disabled).toBe(true)
    click('.ve-dialog__footer .ve-button--secondary')
    await vi.advanceTimersByTimeAsync(200)
    await p
    const empty = showPrompt('x', 't', { allowEmpty: true })
    await flushMounted()
    click('.ve-dialog__footer .ve-button--primary')
    await vi.advanceTimersByTimeAsync(200)
    await expect(empty).resolves.toBe('')
  })
})

describe('choice', () => {
  const options = [
    { value: 'mine', label: '仅清空我的' },
    { value: 'all', label: '为双方清空' },
  ]
  it('starts on the first option and resolves the chosen value', async () => {
    const p = showClearChatChoiceDialog({ options })
    await flushMounted()
    expect(q('.ve-dialog__title')?.textContent).toBe('清空聊天记录')
    expect(q('.clear-choice__prompt')?.textContent).toBe('请选择清空方式：')
    expect(q('.ve-dialog__close')).toBeNull()
    const cells = document.querySelectorAll<HTMLElement>('.ve-cell')
    expect(cells[0].getAttribute('aria-checked')).toBe('true')
    cells[1].click()
    await nextTick()
    click('.ve-dialog__footer .ve-button--danger')
    await vi.advanceTimersByTimeAsync(200)
    await expect(p).resolves.toBe('all')
    expect(q('.velnor-mounted-dialog')).toBeNull()
  })

  it('Escape resolves null like cancel, wherever the focus is inside the dialog', async () => {
    const p = showClearChatChoiceDialog({ options })
    await flushMounted()
    await vi.advanceTimersByTimeAsync(300)
    const start = document.activeElement as HTMLElement
    expect(start.closest('[role="dialog"]')).not.toBeNull()
    start.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    await vi.advanceTimersByTimeAsync(200)
    await expect(p).resolves.toBeNull()
    expect(q('.velnor-mounted-dialog')).toBeNull()
  })

  it('resolves null on cancel', async () => {
    const p = showClearChatChoiceDialog({ options, title: 'T', prompt: 'P' })
    await flushMounted()
    click('.ve-dialog__footer .ve-button--secondary')
    await vi.advanceTimersByTimeAsync(200)
    await expect(p).resolves.toBeNull()
  })
})

describe('mounted dialogs are applications of their own', () => {
  it("get a store container of their own and the shared catalogues; the page's stores stay active", async () => {
    const { createApp } = await import('vue')
    const { createPinia, defineStore, getActivePinia } = await import('pinia')
    const useDraft = defineStore('dialogProbeDraft', { state: () => ({ text: 'empty' }) })
    const page = createApp({ render: () => null })
    const pagePinia = createPinia()
    page.use(pagePinia)
    page.mount(document.createElement('div'))
    useDraft().text = 'secret draft of the page'

    const p = showPrompt('x').catch(() => null)
    await flushMounted()
    const host = q('.velnor-mounted-dialog') as (HTMLElement & { __vue_app__?: import('vue').App }) | null
    const dialogApp = host?.__vue_app__
    expect(dialogApp).toBeTruthy()
    expect(dialogApp).not.toBe(page)
    const dialogPinia = dialogApp!.config.globalProperties.$pinia
    expect(dialogPinia).toBeTruthy()
    expect(dialogPinia).not.toBe(pagePinia)
    // Code of the page that reads its stores outside a component still sees the page's.
    expect(getActivePinia()).toBe(pagePinia)
    expect(useDraft().text).toBe('secret draft of the page')
    expect(useDraft(dialogPinia).text).toBe('empty')
    // The shared catalogues are the ones shown.
    expect(q('.ve-dialog__close')?.getAttribute('aria-label')).toBe(i18n.global.t('common.close'))

    click('.ve-dialog__close')
    await vi.advanceTimersByTimeAsync(200)
    await p
    expect(q('.velnor-mounted-dialog')).toBeNull()
    // Unmounting the dialog leaves the shared catalogues working for the next one.
    const again = showClearChatChoiceDialog({ options: [{ value: 'a', label: 'A' }] })
    await flushMounted()
    expect(q('.ve-dialog__footer .ve-button--secondary')?.textContent?.trim()).toBe('取消')
    click('.ve-dialog__footer .ve-button--secondary')
    await vi.advanceTimersByTimeAsync(200)
    await expect(again).resolves.toBeNull()
    page.unmount()
  })
})
