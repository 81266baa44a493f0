import { describe, it, expect, beforeEach, vi } from 'vitest'
import { cutToWidth, layoutLines, makeMeasure, resolveFontWeight } from './encryptedTextLayout'
import { handleFocusIn, measureKeyboard } from './viewport'

// One unit per character keeps the layout arithmetic visible.
const measure = makeMeasure((s) => Array.from(s).length, 14, 0)

describe('canvas text layout', () => {
  it('with maxLines 2 a text of five wrapped lines keeps two, the second cut with an ellipsis', () => {
    const lines = layoutLines('aaaaabbbbbcccccdddddeeeee', { width: 5, ellipsis: false, maxLines: 2 }, measure)
    expect(lines).toEqual(['aaaaa', 'bbbb…'])
  })

  it('wraps by character, keeps empty lines, and is one line with no width limit', () => {
    expect(layoutLines('abcdefg\n\nxy', { width: 3, ellipsis: false, maxLines: 0 }, measure)).toEqual(['abc', 'def', 'g', '', 'xy'])
    expect(layoutLines('abcdefg', { width: 0, ellipsis: true, maxLines: 1 }, measure)).toEqual(['abcdefg'])
  })

  it('cuts a single line with the ellipsis, or shows the ellipsis alone when nothing fits', () => {
    expect(layoutLines('abcdefg', { width: 4, ellipsis: true, maxLines: 0 }, measure)).toEqual(['abc…'])
    expect(cutToWidth('abc', 3, measure)).toBe('abc')
    expect(cutToWidth('abcdef', 1, measure)).toBe('…')
  })

  it('measures with letter spacing and estimates when the canvas measures nothing', () => {
    expect(makeMeasure((s) => s.length * 10, 14, 2)('abc')).toBe(34)
    expect(makeMeasure(() => 0, 10, 0)('abcd')).toBeCloseTo(4 * 10 * 0.58)
  })

  it.each([
    ['normal', '400'],
    ['regular', '400'],
    ['medium', '500'],
    ['semibold', '600'],
    ['bold', '700'],
    [800, '800'],
    ['lighter', 'lighter'],
  ])('font weight %j → %s', (w, expected) => {
    expect(resolveFontWeight(w)).toBe(expected)
  })
})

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
