// The wallet's settings from the public configuration key `wallet`. Each key is tested on its own
// and falls back to its default, so one bad value never switches off the rest.

export interface WalletConfig {
  walletEnabled: boolean
  pointsRechargeEnabled: boolean
  pointsWithdrawalEnabled: boolean
  pointsDisplaySymbol: string
  pointsDisplayName: string
  pointsSymbolPosition: 'prefix' | 'suffix'
  pointsAmountPrefix: string
  pointsAmountSuffix: string
  amountFractionDigits: number
  redPacketEnabled: boolean
  redPacketPrivateEnabled: boolean
  redPacketGroupEnabled: boolean
  redPacketMaxGroupCount: number
  redPacketMinAmount: number
  redPacketMaxAmount: number
}

export const DEFAULT_POINTS_NAME = '积分'
export const DEFAULT_MAX_AMOUNT = 1_000_000
export const DEFAULT_MAX_GROUP_COUNT = 100

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const bool = (v: unknown, fallback: boolean): boolean => (typeof v === 'boolean' ? v : fallback)
const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
const wholeAtLeast = (v: unknown, low: number, fallback: number): number => (finite(v) && Math.trunc(v) >= low ? Math.trunc(v) : fallback)

export function normalizeWalletConfig(raw: unknown): WalletConfig {
  const c = isRec(raw) ? raw : {}
  const minAmount = wholeAtLeast(c.redPacketMinAmount, 1, 1)
  return {
    walletEnabled: bool(c.walletEnabled, true),
    pointsRechargeEnabled: bool(c.pointsRechargeEnabled, true),
    pointsWithdrawalEnabled: bool(c.pointsWithdrawalEnabled, true),
    pointsDisplaySymbol: trimmed(c.pointsDisplaySymbol),
    pointsDisplayName: trimmed(c.pointsDisplayName) || DEFAULT_POINTS_NAME,
    pointsSymbolPosition: c.pointsSymbolPosition === 'prefix' ? 'prefix' : 'suffix',
    pointsAmountPrefix: trimmed(c.pointsAmountPrefix),
    pointsAmountSuffix: trimmed(c.pointsAmountSuffix),
    amountFractionDigits: finite(c.amountFractionDigits) && c.amountFractionDigits >= 0 && c.amountFractionDigits <= 4 ? Math.trunc(c.amountFractionDigits) : 0,
    redPacketEnabled: bool(c.redPacketEnabled, true),
    redPacketPrivateEnabled: bool(c.redPacketPrivateEnabled, true),
    redPacketGroupEnabled: bool(c.redPacketGroupEnabled, true),
    redPacketMaxGroupCount: wholeAtLeast(c.redPacketMaxGroupCount, 1, DEFAULT_MAX_GROUP_COUNT),
    redPacketMinAmount: minAmount,
    redPacketMaxAmount: wholeAtLeast(c.redPacketMaxAmount, minAmount, Math.max(minAmount, DEFAULT_MAX_AMOUNT)),
  }
}
