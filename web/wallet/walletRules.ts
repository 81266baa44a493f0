// The wallet pages' rules, pure so each is tested on its own: signs and colours of transactions,
// relative times, the history's merge of transactions and recharge orders, short addresses,
// transfer keys and the recharge page's rate, limit and estimate lines.
import { toDate } from '@/core/formatTime'

export type Rec = Record<string, unknown>
export const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

const PLUS_TYPES = new Set(['recharge', 'refund', 'unfreeze'])

export function txSign(type: unknown): '+' | '-' {
  return PLUS_TYPES.has(str(type)) ? '+' : '-'
}

export function txAmountColor(type: unknown): string {
  if (txSign(type) === '+') return 'var(--color-success)'
  return type === 'freeze' ? 'var(--color-warning)' : 'var(--color-danger)'
}

export function statusColor(status: unknown): string {
  if (status === 'completed') return 'var(--color-success)'
  if (status === 'pending') return 'var(--color-warning)'
  if (status === 'failed' || status === 'rejected') return 'var(--color-danger)'
  return 'var(--color-text-secondary)'
}

export const BIZ_TITLE_KEYS: Record<string, string> = {
  sms_rent: 'wallet.txTypeSmsRent',
  sms_renew: 'wallet.txTypeSmsRenew',
  manual_recharge: 'wallet.txTypeRecharge',
  admin_adjust: 'wallet.txTypeAdjust',
  redpacket_send: 'wallet.txTypeRedPacketSend',
  redpacket_receive: 'wallet.txTypeRedPacketReceive',
  redpacket_refund: 'wallet.txTypeRedPacketRefund',
  redpacket_virtual_collect: 'wallet.txTypeRedPacketVirtualCollect',
  refund_sms: 'wallet.txTypeRefund',
  crypto_recharge_settle: 'wallet.txTypeCryptoRechargeSettle',
  points_withdraw_freeze: 'wallet.txTypePointsWithdrawFreeze',
  points_withdraw_unfreeze: 'wallet.txTypePointsWithdrawUnfreeze',
  points_withdraw_execute: 'wallet.txTypePointsWithdrawExecute',
  points_transfer_out: 'wallet.txTypePointsTransferOut',
  points_transfer_in: 'wallet.txTypePointsTransferIn',
}

/** A list row's title: the description, else the business code's title (unlisted: consume). */
export function txTitle(tx: Rec, td: (key: string) => string): string {
  const description = str(tx.description).trim()
  if (description) return description
  return td(BIZ_TITLE_KEYS[str(tx.bizType)] ?? 'wallet.txTypeConsume')
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

/** The wallet page's time: minutes, hours or days ago, else the date. */
export function relativeTime(value: unknown, now: number, td: (key: string, params?: Rec) => string, date: (d: Date) => string): string {
  const d = toDate(value)
  if (!d) return ''
  const ago = now - d.getTime()
  if (ago < HOUR) return td('wallet.minutesAgo', { n: Math.max(1, Math.floor(ago / MINUTE)) })
  if (ago < DAY) return td('wallet.hoursAgo', { n: Math.floor(ago / HOUR) })
  if (ago < 7 * DAY) return td('wallet.daysAgo', { n: Math.floor(ago / DAY) })
  return date(d)
}

export type HistoryFilter = 'all' | 'income' | 'expense'
export const FILTER_TYPE: Record<HistoryFilter, string | undefined> = { all: undefined, income: 'recharge', expense: 'consume' }

export interface HistoryRow {
  kind: 'tx' | 'order'
  id: string
  at: number
  item: Rec
}

const timeOf = (v: unknown): number => toDate(v)?.getTime() ?? 0

/**
 * Transactions and the user's open or rejected recharge orders, newest first. Orders count as
 * income: the expense filter shows consume transactions only.
 */
export function mergeHistory(transactions: Rec[], orders: Rec[], filter: HistoryFilter): HistoryRow[] {
  const type = FILTER_TYPE[filter]
  const rows: HistoryRow[] = transactions
    .filter((tx) => !type || tx.type === type)
    .map((tx) => ({ kind: 'tx' as const, id: str(tx._id ?? tx.id), at: timeOf(tx.createdAt), item: tx }))
  if (filter !== 'expense') {
    for (const o of orders) {
      if (o.status === 'pending' || o.status === 'rejected') rows.push({ kind: 'order', id: str(o._id ?? o.id), at: timeOf(o.createdAt), item: o })
    }
  }
  return rows.sort((a, b) => b.at - a.at)
}

/** Addresses of 14 characters or more: the first 8, "…", the last 6. */
export function shortAddress(address: unknown): string {
  const a = str(address)
  return a.length >= 14 ? `${a.slice(0, 8)}…${a.slice(-6)}` : a
}

/** "ASSET · NETWORK — short address". */
export function addressLabel(a: Rec): string {
  const head = [str(a.asset), str(a.network)].filter(Boolean).join(' · ')
  return `${head} — ${shortAddress(a.address)}`
}

/** One key per submission: kept on its retries, new when a new submission starts. */
export function transferKey(toUserId: string, now: number): string {
  return `friend-${now}-${toUserId}`
}

export function channelOf(order: Rec): Rec {
  return isRec(order.channelId) ? order.channelId : {}
}

export function pointsPerUnit(channel: Rec | null | undefined): number {
  const rate = Number(channel?.pointsPerUnit)
  return Number.isFinite(rate) && rate > 0 ? rate : 0
}

/** The limit line: the summary, else a rate description that speaks of a limit. */
export function limitLine(channel: Rec): { limit: string; rateDescription: string } {
  const summary = str(channel.limitSummary).trim()
  const description = str(channel.rateDescription).trim()
  if (summary) return { limit: summary, rateDescription: description }
  if (/限额|limit/i.test(description)) return { limit: description, rateDescription: '' }
  return { limit: '', rateDescription: description }
}

/** The local estimate: the rate times the amount, rounded; null without rate or amount. */
export function localEstimate(channel: Rec | null | undefined, amount: number): number | null {
  const rate = pointsPerUnit(channel)
  if (!channel || !(amount > 0) || !rate) return null
  return Math.round(rate * amount)
}

/**
 * The key of a friend transfer: one per submission, kept while the same recipient and amount are
 * retried (a lost reply sent again is applied once), new after a success or a change.
 */
export function createTransferKeys(now: () => number = Date.now) {
  let held: { to: string; amount: number; key: string } | null = null
  return {
    keyFor(to: string, amount: number): string {
      if (!held || held.to !== to || held.amount !== amount) held = { to, amount, key: transferKey(to, now()) }
      return held.key
    },
    settled(): void {
      held = null
    },
  }
}

/** A transfer or renewal amount: a whole number from 1 to the available balance. */
export function validPointsAmount(text: string, available: number): number | null {
  if (!/^\d+$/.test(text.trim())) return null
  const n = Number(text.trim())
  return n >= 1 && n <= available ? n : null
}
