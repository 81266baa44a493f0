import { describe, expect, it } from 'vitest'
import { splitLongText, splitLongTextPieces } from './splitLongText'

const a = (n: number) => 'a'.repeat(n)

function withCharAt(length: number, positions: Record<number, string>): string {
  const chars = Array.from({ length }, () => 'x')
  for (const [pos, ch] of Object.entries(positions)) chars[Number(pos)] = ch
  return chars.join('')
}

describe('splitLongText', () => {
  it.each([
    { name: 'exactly the limit is one piece, unchanged', text: ` ${a(1998)} `, lengths: [2000] },
    { name: 'a line break after 30% is the cut', text: withCharAt(2001, { 1500: '\n' }), lengths: [1500, 500] },
    { name: 'spaces only before half the limit are ignored', text: withCharAt(2500, { 400: ' ', 900: ' ' }), lengths: [2000, 500] },
    { name: 'a line break before 30% is ignored', text: withCharAt(2500, { 500: '\n' }), lengths: [2000, 500] },
    { name: 'a full stop wins over a later space', text: withCharAt(2500, { 1200: '。', 1800: ' ' }), lengths: [1201, 1299] },
    { name: 'a space past half the limit', text: withCharAt(2500, { 1800: ' ' }), lengths: [1800, 699] },
    { name: 'the latest of the four marks', text: withCharAt(2500, { 700: '?', 1300: '！', 900: '!' }), lengths: [1301, 1199] },
    { name: 'three pieces', text: a(5000), lengths: [2000, 2000, 1000] },
  ])('$name', ({ text, lengths }) => {
    expect(splitLongText(text).map((p) => p.length)).toEqual(lengths)
  })

  it('keeps the first piece unchanged only when the whole text fits', () => {
    expect(splitLongText('  hi  ')).toEqual(['  hi  '])
    expect(splitLongText('')).toEqual([])
  })

  it('ends the piece before a mention whose at sign stands late in the head', () => {
    const text = `${a(1990)}@bob_the_builder rest ${a(600)}`
    const pieces = splitLongText(text)
    expect(pieces[0]).toBe(a(1990))
    expect(pieces[1]!.startsWith('@bob_the_builder rest')).toBe(true)
  })

  it('runs the piece past the end of a mention whose at sign stands early', () => {
    const text = `${a(100)}@${'b'.repeat(1950)} tail ${a(700)}`
    const pieces = splitLongText(text)
    expect(pieces[0]).toBe(`${a(100)}@${'b'.repeat(1950)}`)
    expect(pieces[0]!.length).toBeGreaterThan(2000)
    expect(pieces[1]).toBe(`tail ${a(700)}`)
  })

  it('counts a bare at sign at the very end of the head', () => {
    const text = `${a(1999)}@${a(600)}`
    expect(splitLongText(text)[0]).toBe(a(1999))
  })

  it('reports where each piece starts in the original text', () => {
    const text = `${withCharAt(2001, { 1500: '\n' })}   tail`
    const pieces = splitLongTextPieces(text)
    for (const p of pieces) expect(text.slice(p.start).startsWith(p.text)).toBe(true)
    expect(pieces.map((p) => p.text)).toEqual([text.slice(0, 1500), text.slice(1501)])
  })
})
