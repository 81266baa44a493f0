// The strength meters of the password pages. Sign-up and recovery count points; the pages that
// show the published requirements measure the share of them that is met.

export type StrengthLevel = 'weak' | 'medium' | 'good' | 'strong'

export interface Strength {
  level: StrengthLevel
  /** Width of the bar, 0 to 1. */
  fraction: number
}

/**
 * One point each for 6 or more characters, 10 or more, a lower-case ASCII letter, an upper-case
 * one, an ASCII digit and any other character: 0–2 weak, 3–4 medium, 5–6 strong.
 */
export function passwordPoints(password: string): number {
  const p = password ?? ''
  const length = Array.from(p).length
  let points = 0
  if (length >= 6) points++
  if (length >= 10) points++
  if (/[a-z]/.test(p)) points++
  if (/[A-Z]/.test(p)) points++
  if (/[0-9]/.test(p)) points++
  if (/[^a-zA-Z0-9]/.test(p)) points++
  return points
}

export function pointsStrength(password: string): Strength {
  const points = passwordPoints(password)
  if (points <= 2) return { level: 'weak', fraction: 0.33 }
  if (points <= 4) return { level: 'medium', fraction: 0.66 }
  return { level: 'strong', fraction: 1 }
}

/** By the share of met requirements: up to a quarter weak, a half medium, three quarters good. */
export function requirementStrength(requirements: { met: boolean }[]): Strength {
  const share = requirements.length ? requirements.filter((r) => r.met).length / requirements.length : 0
  if (share <= 0.25) return { level: 'weak', fraction: share }
  if (share <= 0.5) return { level: 'medium', fraction: share }
  if (share <= 0.75) return { level: 'good', fraction: share }
  return { level: 'strong', fraction: share }
}
