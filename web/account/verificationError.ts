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

/**
 * The e-mail page's reading of a failure: a "Request failed:" or "请求失败:" prefix is dropped, a
 * wrong code shows the page's text, anything else is shown as it came.
 */
export function emailPageErrorText(
  failure: CheckFailure,
  tr: (key: string) => string,
  invalidCodeKey: string,
  fallbackKey: string,
): string {
  let m = (failure.message ?? '').trim()
  for (;;) {
    const next = m.replace(/^Request failed:\s*/i, '').replace(/^请求失败[:：]\s*/, '')
    if (next === m) break
    m = next
  }
  if (!m) return tr(fallbackKey)
  if (failure.errorCode === INVALID_CODE || m === '验证码错误' || /invalid code/i.test(m)) return tr(invalidCodeKey)
  return m
}
