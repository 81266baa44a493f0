// The dialog service pages await: confirm and alert as plain document elements (they must work
// before and outside any component tree), prompt and choice as small applications of their own.
import { createApp, h, reactive, type Component } from 'vue'
import { createPinia, getActivePinia, setActivePinia } from 'pinia'
import { I18nInjectionKey } from 'vue-i18n'
import { i18n, t } from '@/core/i18n'
import { toast } from '@/core/toast'
import InputDialog from './dialogs/InputDialog.vue'
import ClearChatChoiceDialog from './dialogs/ClearChatChoiceDialog.vue'
import type { ChoiceOption } from './types'

export type DialogType = 'warning' | 'danger' | 'error' | 'success' | 'info' | 'primary' | string

export const CONFIRM_STYLE_ID = 'velnor-confirm-dialog-style'
export const CONFIRM_FADE_MS = 160
export const MOUNTED_DIALOG_LEAVE_MS = 200

// ---------------------------------------------------------------------------------------------
// Mounted dialogs: each a small application of its own

interface Mounted {
  unmount: () => void
}

/**
 * Mounts a dialog as its own application with a store container of its own, so no page's store
 * state reaches it, and the shared catalogues. The catalogue instance is provided rather than
 * installed, since installing it ties its disposal to this short-lived application.
 */
function mountDialog(component: Component, props: () => Record<string, unknown>): Mounted {
  const el = document.createElement('div')
  el.className = 'velnor-mounted-dialog'
  document.body.appendChild(el)
  const app = createApp({ render: () => h(component, props()) })
  ;(app as unknown as { __VUE_I18N_SYMBOL__: unknown }).__VUE_I18N_SYMBOL__ = I18nInjectionKey
  app.provide(I18nInjectionKey, i18n)
  app.config.globalProperties.$t = ((key: string, params?: Record<string, unknown>) => t(key, params)) as never
  // Installing a store container makes it the page's active one; the page keeps its own.
  const pageStores = getActivePinia()
  try {
    app.use(createPinia())
    app.mount(el)
  } finally {
    if (pageStores) setActivePinia(pageStores)
  }
  return {
    unmount: () => {
      app.unmount()
      el.remove()
    },
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

// ---------------------------------------------------------------------------------------------
// Confirm and alert

const CONFIRM_CSS = `
.velnor-confirm-overlay{position:fixed;inset:0;z-index:5000;display:flex;align-items:center;justify-content:center;padding:24px;background:rgba(0,0,0,.45);backdrop-filter:blur(12px);-webkit-backdrop-filter:blur(12px);opacity:0;transition:opacity 160ms ease}
.velnor-confirm-overlay.is-visible{opacity:1}
.velnor-confirm-panel{width:min(90vw,400px);max-height:85vh;overflow:auto;display:flex;flex-direction:column;gap:12px;padding:24px 20px 20px;border-radius:var(--radius-xl,20px);background:var(--color-bg-primary,#fff);color:var(--color-text-primary,#000);box-shadow:var(--shadow-2xl,0 16px 48px rgba(0,0,0,.15));transform:scale(.96);transition:transform 160ms ease;outline:none}
.velnor-confirm-overlay.is-visible .velnor-confirm-panel{transform:scale(1)}
.velnor-confirm-title{margin:0;font-size:var(--font-lg,16px);font-weight:600;text-align:center;overflow-wrap:anywhere}
.velnor-confirm-message{margin:0;font-size:var(--font-base,14px);line-height:1.5;color:var(--color-text-secondary,#8e8e93);text-align:center;white-space:pre-wrap;overflow-wrap:anywhere}
.velnor-confirm-footer{display:flex;gap:12px;margin-top:8px}
.velnor-confirm-button{flex:1;min-height:44px;padding:0 16px;border:0;border-radius:var(--radius-md,12px);font:inherit;font-size:var(--font-base,14px);font-weight:600;cursor:pointer}
.velnor-confirm-button.cancel{background:var(--color-bg-secondary,#f2f2f7);color:var(--color-text-primary,#000)}
.velnor-confirm-button.confirm{background:var(--color-primary,#007aff);color:#fff}
.velnor-confirm-button.confirm.warning{background:var(--color-warning,#ff9500);color:var(--color-on-vivid,#1c1c1e)}
.velnor-confirm-button.confirm.danger,.velnor-confirm-button.confirm.error{background:var(--color-danger,#ff3b30)}
.velnor-confirm-button.confirm.success{background:var(--color-success,#34c759);color:var(--color-on-vivid,#1c1c1e)}
.velnor-confirm-button:focus-visible{outline:2px solid var(--color-primary,#007aff);outline-offset:2px}
`

function ensureConfirmStyle(): void {
  if (document.getElementById(CONFIRM_STYLE_ID)) return
  const style = document.createElement('style')
  style.id = CONFIRM_STYLE_ID
  style.textContent = CONFIRM_CSS
  document.head.appendChild(style)
}

interface PlainDialogOptions {
  role: 'dialog' | 'alertdialog'
  title: string
  message: string
  type: DialogType
  confirmText: string
  cancelText?: string
  backdropCancels: boolean
}

function openPlainDialog(opts: PlainDialogOptions): Promise<boolean> {
  ensureConfirmStyle()
  return new Promise<boolean>((resolve) => {
    const overlay = document.createElement('div')
    overlay.className = 'velnor-confirm-overlay'
    const panel = document.createElement('div')
    panel.className = 'velnor-confirm-panel'
    panel.setAttribute('role', opts.role)
    panel.setAttribute('aria-modal', 'true')
    panel.tabIndex = -1
    const titleId = `velnor-confirm-title-${Math.random().toString(36).slice(2, 10)}`
    const messageId = `${titleId}-message`

    const title = document.createElement('h2')
    title.className = 'velnor-confirm-title'
    title.id = titleId
    title.textContent = opts.title
    panel.setAttribute('aria-labelledby', titleId)

    const message = document.createElement('p')
    message.className = 'velnor-confirm-message'
    message.id = messageId
    message.textContent = opts.message
    panel.setAttribute('aria-describedby', messageId)

    const footer = document.createElement('div')
    footer.className = 'velnor-confirm-footer'
    const buttons: HTMLButtonElement[] = []
    if (opts.cancelText !== undefined) {
      const cancel = document.createElement('button')
      cancel.type = 'button'
      cancel.className = 'velnor-confirm-button cancel'
      cancel.textContent = opts.cancelText
      cancel.addEventListener('click', () => settle(false))
      buttons.push(cancel)
      footer.appendChild(cancel)
    }
    const confirm = document.createElement('button')
    confirm.type = 'button'
    confirm.className = `velnor-confirm-button confirm ${opts.type}`.trim()
    confirm.textContent = opts.confirmText
    confirm.addEventListener('click', () => settle(true))
    buttons.push(confirm)
    footer.appendChild(confirm)

    panel.append(title, message, footer)
    overlay.appendChild(panel)

    const previousFocus = document.activeElement as HTMLElement | null
    let settled = false

    function settle(value: boolean) {
      if (settled) return
      settled = true
      overlay.classList.remove('is-visible')
      setTimeout(() => {
        overlay.remove()
        if (previousFocus && typeof previousFocus.focus === 'function' && previousFocus.isConnected) previousFocus.focus()
        resolve(value)
      }, CONFIRM_FADE_MS)
    }

    overlay.addEventListener('click', (event) => {
      if (event.target === overlay && opts.backdropCancels) settle(false)
    })
    overlay.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        // Deliberately ignored, and kept from anything behind the dialog.
        event.preventDefault()
        event.stopPropagation()
      } else if (event.key === 'Tab') {
        // Focus stays among the dialog's buttons.
        event.preventDefault()
        event.stopPropagation()
        const i = buttons.indexOf(document.activeElement as HTMLButtonElement)
        const step = event.shiftKey ? -1 : 1
        buttons[(i + step + buttons.length) % buttons.length]?.focus()
      }
    })

    document.body.appendChild(overlay)
    requestAnimationFrame(() => overlay.classList.add('is-visible'))
    confirm.focus()
  })
}

export interface ConfirmOptions {
  message?: string
  title?: string
  type?: DialogType
  confirmButtonText?: string
  cancelButtonText?: string
}

/** Resolves true on confirm, false on cancel or a click on the backdrop. */
export function showConfirm(messageOrOptions: string | ConfirmOptions, title?: string, type?: DialogType): Promise<boolean> {
  const o: ConfirmOptions = typeof messageOrOptions === 'string' ? { message: messageOrOptions, title, type } : messageOrOptions ?? {}
  return openPlainDialog({
    role: 'dialog',
    title: o.title || t('common.confirm'),
    message: o.message ?? '',
    type: o.type || 'warning',
    confirmText: o.confirmButtonText || t('common.confirm'),
    cancelText: o.cancelButtonText || t('common.cancel'),
    backdropCancels: true,
  })
}

export interface AlertOptions {
  message?: string
  title?: string
  confirmButtonText?: string
  type?: DialogType
}

/** Resolves once acknowledged; neither the backdrop nor Escape dismisses it. */
export async function showAlert(messageOrOptions: string | AlertOptions): Promise<void> {
  const o: AlertOptions = typeof messageOrOptions === 'string' ? { message: messageOrOptions } : messageOrOptions ?? {}
  await openPlainDialog({
    role: 'alertdialog',
    title: o.title || t('common.tipTitle'),
    message: o.message ?? '',
    type: o.type || 'warning',
    confirmText: o.confirmButtonText || t('common.gotIt'),
    backdropCancels: false,
  })
}

// ---------------------------------------------------------------------------------------------
// Prompt

export type PromptValidator = (value: string) => boolean | string | null | undefined | void

export interface PromptOptions {
  title?: string
  inputValue?: string
  inputPlaceholder?: string
  placeholder?: string
  maxlength?: number | string
  rows?: number | string
  inputAttributes?: { maxlength?: number | string; rows?: number | string }
  inputType?: string
  inputValidator?: PromptValidator
  confirmButtonText?: string
  cancelButtonText?: string
  allowEmpty?: boolean
}

export interface DialogCancelError extends Error {
  action: 'cancel'
}

function cancelError(): DialogCancelError {
  return Object.assign(new Error('cancel'), { action: 'cancel' as const })
}

function toNumber(v: number | string | undefined): number | undefined {
  if (v === undefined || v === null || v === '') return undefined
  const n = typeof v === 'number' ? v : Number(v)
  return Number.isFinite(n) ? n : undefined
}

/** Resolves the entered text; rejects with an error whose `action` is "cancel". */
export function showPrompt(message?: string, title?: string, options: PromptOptions = {}): Promise<string> {
  const placeholder = options.inputPlaceholder ?? options.placeholder ?? message ?? ''
  const maxlength = toNumber(options.maxlength ?? options.inputAttributes?.maxlength)
  const rows = toNumber(options.rows ?? options.inputAttributes?.rows) ?? (options.inputType === 'textarea' ? 6 : 1)
  const state = reactive({ visible: true, value: options.inputValue ?? '' })

  return new Promise<string>((resolve, reject) => {
    let done = false
    let mounted: Mounted | null = null
    const finish = async (ok: boolean, text: string) => {
      if (done) return
      done = true
      state.visible = false
      await sleep(MOUNTED_DIALOG_LEAVE_MS)
      mounted?.unmount()
      if (ok) resolve(text)
      else reject(cancelError())
    }
    const props: Record<string, unknown> = {
      title: options.title || title || t('common.inputTitle'),
      placeholder,
      rows,
      allowEmpty: options.allowEmpty ?? false,
      closeOnConfirm: false,
      confirmButtonText: options.confirmButtonText || t('common.confirm'),
      cancelButtonText: options.cancelButtonText || t('common.cancel'),
    }
    if (maxlength !== undefined) props.maxlength = maxlength
    mounted = mountDialog(InputDialog, () => ({
      ...props,
      visible: state.visible,
      modelValue: state.value,
      'onUpdate:modelValue': (v: string) => {
        state.value = v
      },
      onConfirm: (text: string) => {
        if (done) return
        if (options.inputValidator) {
          let verdict: ReturnType<PromptValidator>
          try {
            verdict = options.inputValidator(text)
          } catch (err) {
            verdict = err instanceof Error ? err.message : ''
          }
          if (verdict !== true) {
            toast.error(typeof verdict === 'string' && verdict ? verdict : '输入验证失败')
            return
          }
        }
        void finish(true, text)
      },
      onCancel: () => void finish(false, ''),
    }))
  })
}

// ---------------------------------------------------------------------------------------------
// Choice

export interface ClearChatChoiceOptions {
  title?: string
  prompt?: string
  options?: ChoiceOption[]
  confirmButtonText?: string
  cancelButtonText?: string
}

/** Resolves the chosen value, or null when cancelled. */
export function showClearChatChoiceDialog(o: ClearChatChoiceOptions = {}): Promise<ChoiceOption['value'] | null> {
  const state = reactive({ visible: true })
  return new Promise((resolve) => {
    let done = false
    let mounted: Mounted | null = null
    const finish = async (value: ChoiceOption['value'] | null) => {
      if (done) return
      done = true
      state.visible = false
      await sleep(MOUNTED_DIALOG_LEAVE_MS)
      mounted?.unmount()
      resolve(value)
    }
    const props: Record<string, unknown> = { options: o.options ?? [] }
    if (o.title) props.title = o.title
    if (o.prompt) props.prompt = o.prompt
    if (o.confirmButtonText) props.confirmButtonText = o.confirmButtonText
    if (o.cancelButtonText) props.cancelButtonText = o.cancelButtonText
    mounted = mountDialog(ClearChatChoiceDialog, () => ({
      ...props,
      visible: state.visible,
      onConfirm: (value: ChoiceOption['value']) => void finish(value),
      onCancel: () => void finish(null),
    }))
  })
}

// ---------------------------------------------------------------------------------------------
// The `dialog` object

export const dialog = {
  /** Resolves true on confirm; rejects with "cancel" otherwise. */
  async confirm(
    message: string,
    title?: string,
    options: { confirmButtonText?: string; cancelButtonText?: string; type?: DialogType } = {},
  ): Promise<true> {
    const ok = await showConfirm({ message, title, type: options.type ?? 'warning', ...options })
    if (!ok) throw 'cancel'
    return true
  },
  alert(message: string, title?: string, options: { confirmButtonText?: string; type?: DialogType } = {}): Promise<void> {
    return showAlert({ message, title, ...options })
  },
  async prompt(message?: string, title?: string, options: PromptOptions = {}): Promise<{ value: string }> {
    const value = await showPrompt(message, title, options)
    return { value }
  },
}
