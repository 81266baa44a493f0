import { describe, expect, it } from 'vitest'
import { formatPoints } from './formatPoints'

describe('formatPoints', () => {
  it.each([
    ['defaults group thousands without decimals', 1234567, {}, {}, '1,234,567'],
    ['prefix symbol, two decimals and a sign', 1234567, { pointsDisplaySymbol: 'P', pointsSymbolPosition: 'prefix', amountFractionDigits: 2 }, { sign: '+' }, '+P1,234,567.00'],
    ['a suffix symbol is set off by one space', 88, { pointsDisplaySymbol: ' pts ' }, {}, '88 pts'],
    ['a negative value loses its minus', -5, {}, {}, '5'],
    ['absent and non-finite values are zero', undefined, {}, {}, '0'],
    ['NaN is zero', Number.NaN, { amountFractionDigits: 1 }, {}, '0.0'],
    ['a numeric string is not a number', '12' as unknown as number, {}, {}, '0'],
    ['prefix and suffix hug the number', 3, { pointsAmountPrefix: '¥', pointsAmountSuffix: '分', pointsDisplaySymbol: 'P' }, {}, '¥3 P分'],
    ['digits outside 0..4 fall back to 0', 1.5, { amountFractionDigits: 9 }, {}, '2'],
    ['fractional digit counts take the whole part', 1.5, { amountFractionDigits: 2.7 }, {}, '1.50'],
  ])('%s', (_name, value, display, options, expected) => {
    expect(formatPoints(value, display, options)).toBe(expected)
  })
})
