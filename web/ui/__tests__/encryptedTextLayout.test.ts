import { describe, it, expect } from 'vitest'
import { cutToWidth, layoutLines, makeMeasure, resolveFontWeight } from '../encryptedTextLayout'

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
