// Which keydown in the message input does what. Open panels see the key first, in the order
// given; an input method that is still composing owns every key.

export interface KeyPanel {
  /** True when the panel used the key. */
  handleKeydown(e: KeyboardEvent): boolean
  /** Chooses the panel's active entry; false when it has none. */
  selectActive(): boolean
}

export type KeyOutcome = 'ignored' | 'panel' | 'chosen' | 'send' | 'default'

export function isComposingKey(e: KeyboardEvent): boolean {
  return e.isComposing || e.keyCode === 229
}

export function handleComposerKey(e: KeyboardEvent, opts: { blocked: boolean; enterToSend: boolean; panels: KeyPanel[] }): KeyOutcome {
  if (opts.blocked || isComposingKey(e)) return 'ignored'
  for (const p of opts.panels) if (p.handleKeydown(e)) return 'panel'
  if (e.key !== 'Enter' || e.shiftKey) return 'default'
  // Enter sends when the setting says so, else only Ctrl (or Cmd) with Enter does.
  if (!opts.enterToSend && !(e.ctrlKey || e.metaKey)) return 'default'
  e.preventDefault()
  for (const p of opts.panels) if (p.selectActive()) return 'chosen'
  return 'send'
}
