import { describe, expect, it } from 'vitest'
import { normalizePointsDisplay } from './displayConfig'

describe('normalizePointsDisplay', () => {
  it('keeps accepted values and replaces the rest by their defaults', () => {
    expect(normalizePointsDisplay({ pointsDisplaySymbol: ' P ', pointsSymbolPosition: 'prefix', pointsAmountPrefix: ' ~', pointsAmountSuffix: 7, amountFractionDigits: 2.9 })).toEqual({
      pointsDisplaySymbol: 'P',
      pointsSymbolPosition: 'prefix',
      pointsAmountPrefix: '~',
      pointsAmountSuffix: '',
      amountFractionDigits: 2,
    })
    for (const raw of [null, 'x', [], { pointsSymbolPosition: 'before', amountFractionDigits: 5 }, { amountFractionDigits: -1 }, { amountFractionDigits: '2' }]) {
      expect(normalizePointsDisplay(raw)).toMatchObject({ pointsSymbolPosition: 'suffix', amountFractionDigits: 0 })
    }
  })
})
