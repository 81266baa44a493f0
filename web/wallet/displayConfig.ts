// The points display settings from the public configuration key `wallet`, read once and shared.
// A failed read leaves the defaults; amounts are written either way.

import { ref, type Ref } from 'vue'
import { getPublicConfigs } from '@/core/publicConfig'
import type { PointsDisplay } from './formatPoints'

const isRec = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)
const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')

export function normalizePointsDisplay(raw: unknown): Required<PointsDisplay> {
  const c = isRec(raw) ? raw : {}
  const digits = typeof c.amountFractionDigits === 'number' && Number.isFinite(c.amountFractionDigits) && c.amountFractionDigits >= 0 && c.amountFractionDigits <= 4 ? Math.trunc(c.amountFractionDigits) : 0
  return {
    pointsDisplaySymbol: trimmed(c.pointsDisplaySymbol),
    pointsSymbolPosition: c.pointsSymbolPosition === 'prefix' ? 'prefix' : 'suffix',
    pointsAmountPrefix: trimmed(c.pointsAmountPrefix),
    pointsAmountSuffix: trimmed(c.pointsAmountSuffix),
    amountFractionDigits: digits,
  }
}

const display = ref<Required<PointsDisplay>>(normalizePointsDisplay({}))
let reading: Promise<void> | null = null

/** The shared display settings; the first call starts the read. */
export function usePointsDisplay(): Ref<Required<PointsDisplay>> {
  if (!reading) {
    reading = getPublicConfigs(['wallet'], { silent: true })
      .then((configs) => {
        display.value = normalizePointsDisplay(configs.wallet)
      })
      .catch(() => undefined)
  }
  return display
}
