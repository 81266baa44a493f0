// Terms and privacy texts come from the service as HTML: shown only after sanitising (no scripts,
// handlers, styles, forms or frames; links only to http(s) and mailto).
import DOMPurify from 'dompurify'

const SAFE_URI = /^(?:https?:|mailto:)/i

export function sanitizeTermsHtml(html: string): string {
  // Where the sanitiser cannot run, show the markup as text rather than trust it.
  if (!DOMPurify.isSupported) return html.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'form', 'iframe'],
    FORBID_ATTR: ['style'],
    ALLOWED_URI_REGEXP: SAFE_URI,
  })
}
