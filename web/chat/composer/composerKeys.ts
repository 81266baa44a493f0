// Which keydown in the message input does what. Open panels see the key first, in the order
// given; an input method that is still composing owns every key.
import { composerKeyAction } from '../chatRules'

export interface KeyPanel {
  /** True when the panel used the key. */
  handleKeydown(e: KeyboardEvent): boolean
  /** Chooses the panel's active entry; false when it has none. */
  selectActive(): boolean
}

export type KeyOutcome = 'ignored' | 'panel' | 'chosen' | 'send' | 'default'

export function handleComposerKey(e: KeyboardEvent, opts: { blocked: boolean; enterToSend: boolean; panels: KeyPanel[] }): KeyOutcome {
  if (opts.blocked || e.isComposing || e.keyCode === 229) return 'ignored'
  for (const p of opts.panels) if (p.handleKeydown(e)) return 'panel'
  if (composerKeyAction(e, opts.enterToSend) !== 'send') return 'default'
  e.preventDefault()
  for (const p of opts.panels) if (p.selectActive()) return 'chosen'
  return 'send'
}
