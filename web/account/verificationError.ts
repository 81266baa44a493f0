// Turns a failed code check into the text shown under the code field.

/** The service's code for a code that does not match. */
export const INVALID_CODE = 'INVALID_CODE'

export interface CheckFailure {
  message?: string | null
  errorCode?: string
}

/**
 * A wrong code (told by the service's error code) shows the page's invalid-code text; a failure
 * without a usable text shows the fallback; any other service text is shown as it came.
 */
export function verificationErrorText(
  failure: CheckFailure,
  tr: (key: string) => string,
  invalidCodeKey: string,
  fallbackKey: string,
): string {
  if (failure.errorCode === INVALID_CODE) return tr(invalidCodeKey)
  let m = (failure.message ?? '').trim()
  if (!m) return tr(fallbackKey)
  while (/^Request failed:/i.test(m)) m = m.replace(/^Request failed:\s*/i, '')
  if (!m || /^Request failed with status code \d+$/.test(m)) return tr(fallbackKey)
  return m
}
