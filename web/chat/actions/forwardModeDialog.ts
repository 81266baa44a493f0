// Dialogs whose two buttons are both answers (how to forward a selection, what to do with a
// stranger's card). Unlike a confirm, dismissing them (backdrop, Escape) must stay apart from the
// second button.
import { t } from '@/core/i18n'
import type { ForwardMode } from './services'

const STYLE_ID = 'chat-forward-mode-style'
const CSS = `
.chat-forward-mode{position:fixed;inset:0;z-index:5000;display:flex;align-items:center;justify-content:center;padding:24px;background:rgba(0,0,0,.45)}
.chat-forward-mode__panel{width:min(90vw,380px);display:flex;flex-direction:column;gap:12px;padding:24px 20px 20px;border-radius:var(--radius-xl,20px);background:var(--color-bg-primary,#fff);color:var(--color-text-primary,#000);box-shadow:var(--shadow-2xl,0 16px 48px rgba(0,0,0,.15));outline:none}
.chat-forward-mode__title{margin:0;font-size:var(--font-lg,16px);font-weight:600;text-align:center}
.chat-forward-mode__message{margin:0;font-size:var(--font-base,14px);line-height:1.5;color:var(--color-text-secondary,#8e8e93);text-align:center}
.chat-forward-mode__footer{display:flex;gap:12px;margin-top:8px}
.chat-forward-mode__button{flex:1;min-height:44px;padding:0 12px;border:0;border-radius:var(--radius-md,12px);font:inherit;font-weight:600;cursor:pointer;background:var(--color-bg-secondary,#f2f2f7);color:var(--color-text-primary,#000)}
.chat-forward-mode__button.is-primary{background:var(--color-primary,#007aff);color:#fff}
`

function ensureStyle(): void {
  if (document.getElementById(STYLE_ID)) return
  const style = document.createElement('style')
  style.id = STYLE_ID
  style.textContent = CSS
  document.head.appendChild(style)
}

export interface TwoChoiceOptions {
  title: string
  message: string
  /** The main button's text. */
  primary: string
  /** The other button's text. */
  secondary: string
}

/** "primary" or "secondary" for the buttons, null when dismissed. */
export function chooseBetween(o: TwoChoiceOptions): Promise<'primary' | 'secondary' | null> {
  ensureStyle()
  return new Promise((resolve) => {
    const overlay = document.createElement('div')
    overlay.className = 'chat-forward-mode'
    const panel = document.createElement('div')
    panel.className = 'chat-forward-mode__panel'
    panel.setAttribute('role', 'dialog')
    panel.setAttribute('aria-modal', 'true')
    panel.tabIndex = -1
    const title = document.createElement('h2')
    title.className = 'chat-forward-mode__title'
    title.textContent = o.title
    const message = document.createElement('p')
    message.className = 'chat-forward-mode__message'
    message.textContent = o.message
    const footer = document.createElement('div')
    footer.className = 'chat-forward-mode__footer'
    const secondary = document.createElement('button')
    secondary.type = 'button'
    secondary.className = 'chat-forward-mode__button'
    secondary.dataset.choice = 'secondary'
    secondary.textContent = o.secondary
    const primary = document.createElement('button')
    primary.type = 'button'
    primary.className = 'chat-forward-mode__button is-primary'
    primary.dataset.choice = 'primary'
    primary.textContent = o.primary
    footer.append(secondary, primary)
    panel.append(title, message, footer)
    overlay.appendChild(panel)

    const previousFocus = document.activeElement as HTMLElement | null
    let settled = false
    const settle = (choice: 'primary' | 'secondary' | null) => {
      if (settled) return
      settled = true
      document.removeEventListener('keydown', onKey, true)
      overlay.remove()
      if (previousFocus?.isConnected) previousFocus.focus()
      resolve(choice)
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return
      event.preventDefault()
      event.stopPropagation()
      settle(null)
    }
    secondary.addEventListener('click', () => settle('secondary'))
    primary.addEventListener('click', () => settle('primary'))
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) settle(null)
    })
    document.addEventListener('keydown', onKey, true)
    document.body.appendChild(overlay)
    primary.focus()
  })
}

/** "one-by-one" for the confirm button, "merge" for the cancel button, null when dismissed. */
export async function chooseForwardMode(count: number): Promise<ForwardMode | null> {
  const choice = await chooseBetween({
    title: t('chat.multiSelect.forwardTitle'),
    message: t('chat.multiSelect.forwardConfirmMsg', { n: count }),
    primary: t('chat.multiSelect.forwardOneByOne'),
    secondary: t('chat.multiSelect.forwardMerge'),
  })
  return choice === 'primary' ? 'one-by-one' : choice === 'secondary' ? 'merge' : null
}
