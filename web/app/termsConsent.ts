import { getPublicConfigs } from '@/core/publicConfig'

export const AGREED_TERMS_KEY = 'agreed_terms_version'

export interface TermsRecord {
  version: string
  content: string
}

/** The terms that must be agreed again, or null when nothing changed. */
export async function checkTermsReconsent(): Promise<TermsRecord | null> {
  const cfg = await getPublicConfigs(['termsHtml', 'termsVersion'], { silent: true })
  const version = cfg.termsVersion == null ? '' : String(cfg.termsVersion)
  const html = typeof cfg.termsHtml === 'string' ? cfg.termsHtml : ''
  if (!version || !html) return null
  let agreed: string | null = null
  try {
    agreed = localStorage.getItem(AGREED_TERMS_KEY)
  } catch {
    /* unreadable storage: ask */
  }
  if (agreed === version) return null
  // The sanitiser is only needed for new terms, which few starts have.
  const { sanitizeTermsHtml } = await import('@/core/legalHtml')
  return { version, content: sanitizeTermsHtml(html) }
}

export function agreeToTerms(version: string): void {
  try {
    localStorage.setItem(AGREED_TERMS_KEY, version)
  } catch {
    /* best effort */
  }
}
