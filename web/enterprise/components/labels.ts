// Labels of enterprise values: statuses, roles, industries and scales (stored in Chinese, older
// scales kept readable), and the overview's year.month.day.
type T = (key: string, named?: Record<string, unknown>) => string
type Te = (key: string) => boolean

const OLD_SCALES: Record<string, string> = {
  '1-50人': 'scale1_50',
  '51-200人': 'scale51_200',
  '201-500人': 'scale201_500',
  '501-1000人': 'scale501_1000',
  '1000人以上': 'scale1000Plus',
}

export function statusLabel(t: T, te: Te, status: unknown): string {
  const key = `enterprise.overview.status.${String(status ?? '')}`
  return te(key) ? t(key) : t('enterprise.overview.status.unknown')
}

export function roleLabel(t: T, role: unknown): string {
  const r = String(role || 'employee')
  return t(`enterprise.members.role.${r === 'member' ? 'employee' : r}`)
}

export function industryLabel(t: T, te: Te, v: unknown): string {
  const s = String(v ?? '')
  const key = `enterprise.editField.industryOptions.${s}`
  return s && te(key) ? t(key) : s
}

export function scaleLabel(t: T, te: Te, v: unknown): string {
  const s = String(v ?? '')
  if (!s) return ''
  const key = `enterprise.editField.scaleOptions.${s}`
  if (te(key)) return t(key)
  return OLD_SCALES[s] ? t(`enterprise.create.${OLD_SCALES[s]}`) : s
}

export const INDUSTRIES = ['互联网', '科技', '金融', '教育', '医疗', '制造业', '房地产', '零售', '其他']
export const SCALES = ['1-10人', '11-50人', '51-100人', '101-500人', '500人以上']

/** "2026.01.05" in the user's time zone; "-" when there is no time. */
export function shortDate(v: unknown): string {
  if (v === null || v === undefined || v === '') return '-'
  const n = typeof v === 'number' ? (v < 1e12 ? v * 1000 : v) : Date.parse(String(v))
  if (!Number.isFinite(n)) return '-'
  const d = new Date(n)
  const two = (x: number) => String(x).padStart(2, '0')
  return `${d.getFullYear()}.${two(d.getMonth() + 1)}.${two(d.getDate())}`
}
