// The red-packet dialog's and detail view's rules, pure so each is tested on its own.

type Rec = Record<string, unknown>
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null)

export interface PacketLimits {
  min: number
  max: number
  maxGroupCount: number
}

export type PacketMode = 'fixed' | 'lucky'

/** The largest count: private 1; lucky the group limit; fixed also at most the claimable members. */
export function maxCount(isGroup: boolean, mode: PacketMode, claimable: number, limits: PacketLimits): number {
  if (!isGroup) return 1
  if (mode === 'lucky' || !(claimable > 0)) return limits.maxGroupCount
  return Math.min(claimable, limits.maxGroupCount)
}

/** Bounds of one packet of a fixed group packet; everywhere else the totals' bounds. */
export function amountBounds(isGroup: boolean, mode: PacketMode, count: number, limits: PacketLimits): { lower: number; upper: number } {
  if (!isGroup || mode === 'lucky') return { lower: limits.min, upper: limits.max }
  const n = Math.max(1, count)
  const lower = Math.max(1, Math.ceil(limits.min / n))
  return { lower, upper: Math.max(lower, Math.floor(limits.max / n)) }
}

/**
 * An amount as typed: its leading digits, clamped to the upper bound; `invalid` when anything
 * else was typed; zero shows as empty.
 */
export function parseAmountInput(text: string, upper: number): { value: number; text: string; invalid: boolean } {
  const digits = /^\d*/.exec(text)?.[0] ?? ''
  const invalid = digits.length !== text.length
  let value = digits ? Number(digits) : 0
  if (value > upper) value = upper
  return { value, text: value > 0 ? String(value) : '', invalid }
}

/** A count as typed: digits only, at most the largest. */
export function parseCountInput(text: string, largest: number): { value: number; text: string; capped: boolean } {
  const digits = text.replace(/\D/g, '')
  let value = digits ? Number(digits) : 0
  const capped = value > largest
  if (capped) value = largest
  return { value, text: value > 0 ? String(value) : digits === '' ? '' : String(value), capped }
}

export function totalToDeduct(isGroup: boolean, mode: PacketMode, amount: number, count: number, total: number): number {
  if (!isGroup) return amount
  if (mode === 'lucky') return total
  return count < 1 ? 0 : amount * count
}

export interface SendState {
  isGroup: boolean
  mode: PacketMode
  amount: number
  count: number
  total: number
  balance: number
  digitsOnly: boolean
  limits: PacketLimits
}

/** Whether the dialog may send (no message shown and every rule holds). */
export function canSend(s: SendState): boolean {
  const sum = totalToDeduct(s.isGroup, s.mode, s.amount, s.count, s.total)
  if (!s.digitsOnly || sum < s.limits.min || sum > s.limits.max || sum > s.balance) return false
  if (!s.isGroup) return s.amount >= s.limits.min && s.amount <= s.limits.max
  if (s.count < 1) return false
  if (s.mode === 'fixed') {
    const b = amountBounds(true, 'fixed', s.count, s.limits)
    return s.amount >= b.lower && s.amount <= b.upper && sum === s.amount * s.count
  }
  return s.total >= Math.max(s.count, s.limits.min) && s.total <= s.limits.max
}

/** The first failing rule at send time, as its message key (null when none fails). */
export function sendRefusal(s: SendState): string | null {
  if (s.isGroup && s.count < 1) return 'chat.redPacket.send.countInvalid'
  const sum = totalToDeduct(s.isGroup, s.mode, s.amount, s.count, s.total)
  if (sum < s.limits.min || sum > s.limits.max) return 'chat.redPacket.send.totalAmountRange'
  if (s.isGroup && s.mode === 'lucky' && s.total < s.count) return 'chat.redPacket.send.totalLessThanCount'
  if (!canSend(s)) return 'chat.redPacket.send.amountInvalid'
  return null
}

export type DetailState =
  | { kind: 'result'; amount: number }
  | { kind: 'open' }
  | { kind: 'expired' }
  | { kind: 'refunded' }
  | { kind: 'waiting'; group: boolean }
  | { kind: 'finished'; group: boolean }
  | { kind: 'none' }

/**
 * What the detail shows under its header, first match. A non-sender who got nothing sees
 * "credited" only for a private packet (the one share went to them); a late group viewer sees
 * the claimed state instead.
 */
export function detailState(p: Rec): DetailState {
  const mine = num(p.myClaimAmount) ?? 0
  const group = p.scene === 'group'
  if (mine > 0) return { kind: 'result', amount: mine }
  if (!p.isSender && p.status === 'claimed' && !p.canClaim && !group) return { kind: 'result', amount: num(p.amount) ?? 0 }
  if (p.canClaim) return { kind: 'open' }
  if (p.status === 'expired') return { kind: 'expired' }
  if (p.status === 'refunded') return { kind: 'refunded' }
  if (p.isSender && p.status === 'pending') return { kind: 'waiting', group }
  if (p.status === 'claimed') return { kind: 'finished', group }
  return { kind: 'none' }
}

const whole = (v: unknown): number => Math.max(0, Math.trunc(num(v) ?? 0))

export function packetTotals(p: Rec): { total: number; claimed: number; remaining: number } {
  const total = whole(p.totalAmount)
  const claimed = whole(p.claimedAmount)
  const remaining = num(p.remainingAmount) !== null ? whole(p.remainingAmount) : Math.max(0, total - claimed)
  return { total, claimed, remaining }
}

/** A new key per opening of the send dialog, kept on its retries. */
export function newPacketKey(now = Date.now(), random = Math.random): string {
  return `rp-${now}-${random().toString(36).slice(2, 10)}`
}
