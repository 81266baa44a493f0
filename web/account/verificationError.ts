// Turns a failed code check into the text shown under the code field.

export function verificationErrorText(
  message: string | null | undefined,
  tr: (key: string) => string,
  invalidCodeKey: string,
  fallbackKey: string,
): string {
  let m = (message ?? '').trim()
  if (!m) return tr(fallbackKey)
  while (/^Request failed:/i.test(m)) m = m.replace(/^Request failed:\s*/i, '')
  if (!m || /^Request failed with status code \d+$/.test(m)) return tr(fallbackKey)
  if (m === '验证码错误' || m === '手机验证码错误' || /invalid.*code/i.test(m) || /验证码.*错误/.test(m)) {
    return tr(invalidCodeKey)
  }
  return m
}
