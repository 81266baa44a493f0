import { describe, expect, it } from 'vitest'
import { normalizeWalletConfig } from './walletConfig'

describe('normalizeWalletConfig', () => {
  it('gives every default for anything that is not an object', () => {
    for (const raw of [null, undefined, 'x', [], 3]) {
      expect(normalizeWalletConfig(raw)).toEqual({
        walletEnabled: true,
        pointsRechargeEnabled: true,
        pointsWithdrawalEnabled: true,
        pointsDisplaySymbol: '',
        pointsDisplayName: '积分',
        pointsSymbolPosition: 'suffix',
        pointsAmountPrefix: '',
        pointsAmountSuffix: '',
        amountFractionDigits: 0,
        redPacketEnabled: true,
        redPacketPrivateEnabled: true,
        redPacketGroupEnabled: true,
        redPacketMaxGroupCount: 100,
        redPacketMinAmount: 1,
        redPacketMaxAmount: 1_000_000,
      })
    }
  })

  it.each([
    ['5 digits fall back to 0', { amountFractionDigits: 5 }, { amountFractionDigits: 0 }],
    ['2.9 digits are taken as 2', { amountFractionDigits: 2.9 }, { amountFractionDigits: 2 }],
    ['digits as text are refused', { amountFractionDigits: '2' }, { amountFractionDigits: 0 }],
    ['a maximum below the minimum falls back', { redPacketMinAmount: 10, redPacketMaxAmount: 5 }, { redPacketMinAmount: 10, redPacketMaxAmount: 1_000_000 }],
    ['whole parts of the limits', { redPacketMinAmount: 2.7, redPacketMaxAmount: 99.9, redPacketMaxGroupCount: 7.5 }, { redPacketMinAmount: 2, redPacketMaxAmount: 99, redPacketMaxGroupCount: 7 }],
    ['a zero count and minimum fall back', { redPacketMinAmount: 0, redPacketMaxGroupCount: 0 }, { redPacketMinAmount: 1, redPacketMaxGroupCount: 100 }],
    ['a name of spaces falls back', { pointsDisplayName: '   ' }, { pointsDisplayName: '积分' }],
    ['texts are trimmed', { pointsDisplayName: ' Coins ', pointsDisplaySymbol: ' P ', pointsAmountPrefix: ' ~', pointsAmountSuffix: 7 }, { pointsDisplayName: 'Coins', pointsDisplaySymbol: 'P', pointsAmountPrefix: '~', pointsAmountSuffix: '' }],
    ['an unknown position is suffix', { pointsSymbolPosition: 'before' }, { pointsSymbolPosition: 'suffix' }],
    ['switches need real booleans', { walletEnabled: 'false', pointsRechargeEnabled: false, redPacketGroupEnabled: 0 }, { walletEnabled: true, pointsRechargeEnabled: false, redPacketGroupEnabled: true }],
  ])('%s', (_name, raw, expected) => {
    expect(normalizeWalletConfig(raw)).toMatchObject(expected)
  })
})
