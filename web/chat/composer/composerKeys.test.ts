import { describe, expect, it } from 'vitest'
import { handleComposerKey, type KeyPanel } from './composerKeys'

// A panel that takes the keys it is told to and records what was asked of it.
function panel(name: string, log: string[], opts: { takes?: string[]; active?: boolean } = {}): KeyPanel {
  return {
    handleKeydown: (e) => {
      log.push(`${name}:key`)
      return (opts.takes ?? []).includes(e.key)
    },
    selectActive: () => {
      log.push(`${name}:select`)
      return opts.active === true
    },
  }
}

const key = (k: string, init: KeyboardEventInit & { keyCode?: number } = {}) => {
  const e = new KeyboardEvent('keydown', { key: k, cancelable: true, ...init })
  if (init.keyCode !== undefined) Object.defineProperty(e, 'keyCode', { value: init.keyCode })
  return e
}

describe('composer keys', () => {
  it.each([
    // [what, event, enterToSend, blocked, slash takes, mention takes, outcome, asked, default prevented]
    ['Enter sends', key('Enter'), true, false, [], [], 'send', ['slash:key', 'mention:key', 'slash:select', 'mention:select'], true],
    ['Shift+Enter never sends', key('Enter', { shiftKey: true }), true, false, [], [], 'default', ['slash:key', 'mention:key'], false],
    ['Enter is a line break without enter-to-send', key('Enter'), false, false, [], [], 'default', ['slash:key', 'mention:key'], false],
    ['Ctrl+Enter is left alone with enter-to-send', key('Enter', { ctrlKey: true }), true, false, [], [], 'default', ['slash:key', 'mention:key'], false],
    ['Ctrl+Enter sends without enter-to-send', key('Enter', { ctrlKey: true }), false, false, [], [], 'send', ['slash:key', 'mention:key', 'slash:select', 'mention:select'], true],
    ['Cmd+Enter sends without enter-to-send', key('Enter', { metaKey: true }), false, false, [], [], 'send', ['slash:key', 'mention:key', 'slash:select', 'mention:select'], true],
    ['the command list takes Enter before the mention list', key('Enter'), true, false, ['Enter'], ['Enter'], 'panel', ['slash:key'], false],
    ['the mention list takes arrows the command list leaves', key('ArrowDown'), true, false, [], ['ArrowDown'], 'panel', ['slash:key', 'mention:key'], false],
    ['Escape goes to the first panel that takes it', key('Escape'), true, false, ['Escape'], [], 'panel', ['slash:key'], false],
    ['composing input: Enter does nothing', key('Enter', { isComposing: true }), true, false, ['Enter'], [], 'ignored', [], false],
    ['composing input (key code 229): arrows do nothing', key('ArrowDown', { keyCode: 229 }), true, false, ['ArrowDown'], [], 'ignored', [], false],
    ['composing input: Ctrl+Enter does nothing', key('Enter', { ctrlKey: true, isComposing: true }), false, false, [], [], 'ignored', [], false],
    ['blocked input: nothing at all', key('Enter'), true, true, ['Enter'], [], 'ignored', [], false],
  ] as const)('%s', (_what, e, enterToSend, blocked, slashTakes, mentionTakes, outcome, asked, prevented) => {
    const log: string[] = []
    const panels = [panel('slash', log, { takes: [...slashTakes] }), panel('mention', log, { takes: [...mentionTakes] })]
    expect(handleComposerKey(e, { blocked, enterToSend, panels })).toBe(outcome)
    expect(log).toEqual(asked)
    expect(e.defaultPrevented).toBe(prevented)
  })

  it('a sending Enter no panel took chooses the first active entry instead of sending', () => {
    const log: string[] = []
    const panels = [panel('slash', log), panel('mention', log, { active: true })]
    const e = key('Enter')
    expect(handleComposerKey(e, { blocked: false, enterToSend: true, panels })).toBe('chosen')
    expect(log).toEqual(['slash:key', 'mention:key', 'slash:select', 'mention:select'])
    expect(e.defaultPrevented).toBe(true)
  })
})
