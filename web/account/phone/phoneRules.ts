// How a stored phone value is read back into a dialling code and a number, and the checks a typed
// number must pass. Kept apart from PhoneInput so the profile and enterprise pages share them.
import { formatPhoneWithAreaCode, isAreaCode, parsePhoneWithAreaCode } from './areaCodes'

export const DEFAULT_AREA_CODE = '86'

export interface PhoneParts {
  areaCode: string
  phoneNumber: string
}

const digitsOf = (text: string) => text.replace(/\D/g, '')

/**
 * Reads a stored value. "<code> <number>" splits as written; a bare run of digits is a Chinese
 * mobile number when it is 11 digits starting with 1, else the longest known code (3, 2, then 1
 * digits) that leaves at least 4 digits; nothing fits → the default code with all the digits.
 */
export function readPhoneValue(value: string | null | undefined): PhoneParts {
  const text = String(value ?? '').trim()
  if (!text) return { areaCode: DEFAULT_AREA_CODE, phoneNumber: '' }
  const split = parsePhoneWithAreaCode(text)
  if (split) return { areaCode: split.areaCode.replace(/^\+/, ''), phoneNumber: split.phoneNumber }
  const digits = digitsOf(text)
  if (digits.length === 11 && digits.startsWith('1')) return { areaCode: DEFAULT_AREA_CODE, phoneNumber: digits }
  for (const len of [3, 2, 1]) {
    const code = digits.slice(0, len)
    if (digits.length - len >= 4 && isAreaCode(code)) return { areaCode: code, phoneNumber: digits.slice(len) }
  }
  return { areaCode: DEFAULT_AREA_CODE, phoneNumber: digits }
}

export function phoneValueOf(parts: PhoneParts): string {
  return formatPhoneWithAreaCode(parts.areaCode, parts.phoneNumber)
}

/** The catalogue key of the first failing check, or empty. An empty number passes (nothing typed). */
export function phoneIssue(areaCode: string, phoneNumber: string): string {
  if (!phoneNumber) return ''
  const digits = digitsOf(phoneNumber)
  if (!digits) return 'common.phoneInput.empty'
  if (digits.length < 4) return 'common.phoneInput.minLength'
  if (digits.length > 15) return 'common.phoneInput.maxLength'
  if (areaCode === '86') {
    if (digits.length !== 11 || digits[0] !== '1') return 'common.phoneInput.cnFormat'
    if (digits[1] < '3') return 'common.phoneInput.cnInvalid'
  } else if (areaCode === '66') {
    const national = digits.startsWith('0') ? digits.slice(1) : digits
    if (national.length < 8 || national.length > 9) return 'common.phoneInput.thFormat'
  }
  return ''
}

/** Digits of a phone value for comparison: spaces and one leading "+" removed. */
export function comparablePhone(value: string | null | undefined): string {
  return String(value ?? '').replace(/\s+/g, '').replace(/^\+/, '')
}

/** The phone masked for display: fewer than 6 characters → "***", else first 3, "****", last 4. */
export function maskPhoneShort(value: string | null | undefined): string {
  const s = String(value ?? '').replace(/\s+/g, '')
  if (s.length < 6) return '***'
  return `${s.slice(0, 3)}****${s.slice(-4)}`
}

/** The last 11 digits of a phone as first 3, "****", last 4; a shorter number is shown as it is. */
export function maskPhoneDigits(value: string | null | undefined): string {
  const text = String(value ?? '')
  const last = digitsOf(text).slice(-11)
  if (last.length < 11) return text
  return `${last.slice(0, 3)}****${last.slice(-4)}`
}
