// The privacy page's reading of the settings record and what it sends back.
type Rec = Record<string, unknown>

export const MOMENTS_RANGES = ['all', 'three-days', 'half-year', 'one-year'] as const
const LEGACY: Record<string, string> = { all: 'all', '3days': 'three-days', half_year: 'half-year', '1year': 'one-year' }

/**
 * The stored range: `moments.timeRange` when present (kept as stored, even outside the page's
 * four, until the user picks one), else the legacy `privacy.momentsTimeLimit` mapped, else "all".
 */
export function storedMomentsRange(privacy: Rec | undefined, moments: Rec | undefined): string {
  if (moments && typeof moments.timeRange === 'string' && moments.timeRange) return moments.timeRange
  const legacy = privacy?.momentsTimeLimit
  return typeof legacy === 'string' ? (LEGACY[legacy] ?? 'all') : 'all'
}

/** The range the picker shows: a value outside the four shows as "all". */
export function shownMomentsRange(stored: string): string {
  return (MOMENTS_RANGES as readonly string[]).includes(stored) ? stored : 'all'
}

export const PRIVACY_FIELDS = ['showEmail', 'showPhone', 'allowSearchByEmail', 'allowSearchByPhone', 'allowSearchByUsername', 'whoCanAddMe', 'recommendContacts'] as const

/** Every change saves all privacy fields and the whole moments section with its range replaced. */
export function privacyPatch(privacy: Rec, moments: Rec | undefined, timeRange: string): Rec {
  const p: Rec = {}
  for (const k of PRIVACY_FIELDS) p[k] = privacy[k]
  return { privacy: p, moments: { ...(moments ?? {}), timeRange } }
}
