import DOMPurify from 'dompurify'
import { getPublicConfigs } from '@/core/publicConfig'

export const AGREED_TERMS_KEY = 'agreed_terms_version'

export interface TermsRecord {
  version: string
  content: string
}

/** Service HTML is shown only after sanitising: no scripts, handlers or foreign frames. */
export function sanitizeTermsHtml(html: string): string {
  // Where the sanitiser cannot run, show the markup as text rather than trust it.
  if (!DOMPurify.isSupported) return html.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true }, FORBID_TAGS: ['style', 'form', 'iframe'], FORBID_ATTR: ['style'] })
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
  return { version, content: sanitizeTermsHtml(html) }
}

export function agreeToTerms(version: string): void {
  try {
    localStorage.setItem(AGREED_TERMS_KEY, version)
  } catch {
    /* best effort */
  }
}
