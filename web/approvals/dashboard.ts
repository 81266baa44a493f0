// The dashboard's numbers: statistics with their defaults, bar heights against the largest value
// (never dividing by zero), and the query the period and filters make.
import type { Rec } from './records'

export const PERIODS = ['today', 'week', 'month', 'year'] as const
export type Period = (typeof PERIODS)[number]

export interface DashboardStats {
  total: number
  totalTrend: number
  pending: number
  urgentCount: number
  approved: number
  rejected: number
  approvalRate: number
  rejectionRate: number
  avgProcessTime: number
  onTimeRate: number
  activeApprovers: number
  trendData: Array<{ label: string; value: number }>
  categoryStats: Array<{ name: string; count: number }>
}

const NUMBERS = ['total', 'totalTrend', 'pending', 'urgentCount', 'approved', 'rejected', 'approvalRate', 'rejectionRate', 'avgProcessTime', 'onTimeRate', 'activeApprovers'] as const

const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : Number(v)
  return Number.isFinite(n) ? n : 0
}
const list = (v: unknown): Rec[] => (Array.isArray(v) ? (v.filter((x) => x && typeof x === 'object') as Rec[]) : [])

export function readStats(data: unknown): DashboardStats {
  const d = (data && typeof data === 'object' ? data : {}) as Rec
  const out = {} as DashboardStats
  for (const k of NUMBERS) out[k] = num(d[k])
  out.trendData = list(d.trendData).map((e) => ({ label: String(e.label ?? ''), value: num(e.value) }))
  out.categoryStats = list(d.categoryStats).map((e) => ({ name: String(e.name ?? ''), count: num(e.count) }))
  return out
}

/** Each value as a percentage of the largest; the largest counts as at least 1, so zeros stay 0 %. */
export function barPercents(values: number[]): number[] {
  const largest = Math.max(1, ...values)
  return values.map((v) => (Math.max(0, v) / largest) * 100)
}

export function dashboardQuery(period: Period, status: string, category: string): { period: Period; status?: string; category?: string } {
  return {
    period,
    ...(status && status !== 'all' ? { status } : {}),
    ...(category && category !== 'all' ? { category } : {}),
  }
}
