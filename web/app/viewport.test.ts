import { describe, it, expect, beforeEach, vi } from 'vitest'
import { handleFocusIn, measureKeyboard } from './viewport'

describe('keyboard measurement', () => {
  const root = document.documentElement
  let app: HTMLElement

  beforeEach(() => {
    document.body.innerHTML = '<div id="app"></div><input id="field" />'
    app = document.getElementById('app')!
    root.removeAttribute('style')
    root.className = ''
    root.setAttribute('data-soft-keyboard-mode', 'adjustPan')
    Object.defineProperty(window, 'visualViewport', {
      configurable: true,
      value: { height: 500, addEventListener() {}, removeEventListener() {} },
    })
  })

  const size = (w: number, h: number) => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(w)
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(h)
  }

  it('at 768 px and wider clears the viewport variables and the inline height of #app', () => {
    size(1024, 800)
    root.style.setProperty('--visual-viewport-height', '500px')
    root.style.setProperty('--visual-viewport-offset-top', '10px')
    app.style.height = '500px'
    measureKeyboard()
    expect(root.style.getPropertyValue('--visual-viewport-height')).toBe('')
    expect(root.style.getPropertyValue('--visual-viewport-offset-top')).toBe('')
    expect(app.style.height).toBe('')
    expect(root.style.getPropertyValue('--keyboard-height')).toBe('0px')
  })

  it('with the focus in a field in adjustPan, keeps the layout height and sets the keyboard height', () => {
    size(430, 900)
    root.style.setProperty('--visual-viewport-height', '900px')
    document.getElementById('field')!.focus()
    measureKeyboard()
    expect(root.style.getPropertyValue('--visual-viewport-height')).toBe('900px')
    expect(root.style.getPropertyValue('--keyboard-height')).toBe('400px')
  })

  it('without focus takes the window height for the layout and #app', () => {
    size(430, 900)
    measureKeyboard()
    expect(root.style.getPropertyValue('--visual-viewport-height')).toBe('900px')
    expect(app.style.height).toBe('900px')
    root.classList.add('publish-dialog-open')
    app.style.height = ''
    measureKeyboard()
    expect(app.style.height).toBe('')
  })

  it('in adjustResize follows the visual viewport', () => {
    size(430, 900)
    root.setAttribute('data-soft-keyboard-mode', 'adjustResize')
    measureKeyboard()
    expect(root.style.getPropertyValue('--visual-viewport-height')).toBe('500px')
    expect(root.style.getPropertyValue('--keyboard-height')).toBe('400px')
    expect(app.style.height).toBe('500px')
  })

  it('in adjustNothing a focused field gets no keyboard height', () => {
    size(430, 900)
    root.setAttribute('data-soft-keyboard-mode', 'adjustNothing')
    const field = document.getElementById('field')!
    handleFocusIn({ target: field } as unknown as FocusEvent)
    expect(root.style.getPropertyValue('--keyboard-height')).toBe('0px')
  })
})
