// The password rules the service publishes, and the checks the sign-up, set-up and
// password pages share.
import { computed, ref } from 'vue'
import { type ApiEnvelope } from '@/core/apiResult'
import { getPublicConfigs } from '@/core/publicConfig'
import { translate } from '@/core/i18n'

export type PasswordRule = 'numbers' | 'alphanumeric' | 'mixed' | 'strong' | string

export interface PasswordConfig {
  minPasswordLength: number
  passwordRule: PasswordRule
}

export const DEFAULT_PASSWORD_CONFIG: PasswordConfig = { minPasswordLength: 6, passwordRule: 'alphanumeric' }

/** The sign-in form never asks for more than this, so valid shorter passwords are not locked out. */
export const SIGN_IN_MAX_MIN_LENGTH = 6

// Full-width forms count like their ASCII forms.
const LETTER = /[A-Za-zＡ-Ｚａ-ｚ]/
const LOWER = /[a-zａ-ｚ]/
const UPPER = /[A-ZＡ-Ｚ]/
const DIGIT = /[0-9０-９]/
const SPECIAL = /[!@#$%^&*(),.?":{}|<>！＃＄％＆（）＊，．：；＜＞？＠［］｛｝｜]/
const ONLY_LETTERS_DIGITS = /^[A-Za-zＡ-Ｚａ-ｚ0-9０-９]*$/

const WEAK_PASSWORDS = new Set([
  '12345',
  '123456',
  '1234567',
  '12345678',
  '123456789',
  '1234567890',
  '11111',
  '111111',
  '00000000',
  '666666',
  '888888',
  '987654321',
  'qwerty',
  'qwerty123',
  'asdfgh',
  'asdfghjkl',
  'zxcvbn',
  'qwertyuiop',
  '1q2w3e4r',
  'password',
  'password1',
  'password123',
  'iloveyou',
  'admin',
  'admin123',
  'welcome',
  'letmein',
  'monkey',
  'sunshine',
])

export function isWeakPassword(password: string): boolean {
  const p = password.trim()
  if (WEAK_PASSWORDS.has(p.toLowerCase())) return true
  if (p.length < 4) return false
  const codes = Array.from(p).map((c) => c.codePointAt(0) ?? 0)
  if (codes.every((c) => c === codes[0])) return true
  const rising = codes.every((c, i) => i === 0 || c === codes[i - 1] + 1)
  const falling = codes.every((c, i) => i === 0 || c === codes[i - 1] - 1)
  return rising || falling
}

export interface PasswordIssue {
  key: string
  params?: Record<string, unknown>
}

/** The first failing check as a catalogue key, or null. Empty input has no issue. */
export function passwordIssue(password: string, config: PasswordConfig = DEFAULT_PASSWORD_CONFIG): PasswordIssue | null {
  if (!password) return null
  const min = config.minPasswordLength
  if (Array.from(password).length < min) return { key: 'password.errMinLength', params: { min } }
  switch (config.passwordRule) {
    case 'numbers':
      if (!/^[0-9]+$/.test(password)) return { key: 'password.errNumbers' }
      break
    case 'mixed':
    case 'strong':
      if (!LOWER.test(password)) return { key: 'password.errLower' }
      if (!UPPER.test(password)) return { key: 'password.errUpper' }
      if (!DIGIT.test(password)) return { key: 'password.errDigit' }
      if (config.passwordRule === 'strong' && !SPECIAL.test(password)) return { key: 'password.errSpecial' }
      break
    default:
      if (!ONLY_LETTERS_DIGITS.test(password)) return { key: 'password.errAlphanumeric' }
      if (!LETTER.test(password)) return { key: 'password.errAlpha' }
      if (!DIGIT.test(password)) return { key: 'password.errDigit' }
  }
  if (isWeakPassword(password)) return { key: 'password.errWeak' }
  return null
}

export interface Requirement {
  key: string
  label: string
  met: boolean
}

export function requirementList(password: string, config: PasswordConfig = DEFAULT_PASSWORD_CONFIG): { key: string; met: boolean; params?: Record<string, unknown> }[] {
  const p = password ?? ''
  const items: { key: string; met: boolean; params?: Record<string, unknown> }[] = [
    { key: 'password.reqMinLength', met: Array.from(p).length >= config.minPasswordLength, params: { min: config.minPasswordLength } },
  ]
  switch (config.passwordRule) {
    case 'numbers':
      items.push({ key: 'password.reqNumbers', met: /^[0-9]+$/.test(p) })
      break
    case 'mixed':
    case 'strong':
      items.push({ key: 'password.reqLower', met: LOWER.test(p) })
      items.push({ key: 'password.reqUpper', met: UPPER.test(p) })
      items.push({ key: 'password.reqDigit', met: DIGIT.test(p) })
      if (config.passwordRule === 'strong') items.push({ key: 'password.reqSpecial', met: SPECIAL.test(p) })
      break
    default:
      items.push({ key: 'password.reqAlpha', met: LETTER.test(p) })
      items.push({ key: 'password.reqDigit', met: DIGIT.test(p) })
  }
  items.push({ key: 'password.reqNotWeak', met: p.length > 0 && !isWeakPassword(p) })
  return items
}

const PLACEHOLDER_KEYS: Record<string, string> = {
  numbers: 'password.placeholderNumbers',
  mixed: 'password.placeholderMixed',
  strong: 'password.placeholderStrong',
}

export function placeholderKey(rule: PasswordRule): string {
  return PLACEHOLDER_KEYS[rule] ?? 'password.placeholderAlphanumeric'
}

/** Reads the rules out of a /config reply; anything unusable keeps the defaults. */
export function configFromReply(reply: unknown): { config: PasswordConfig; record: Record<string, unknown> } {
  const r = reply as ApiEnvelope<Record<string, unknown> & { data?: Record<string, unknown> }> | null
  const inner = r?.data?.data ?? r?.data ?? r
  const record = inner && typeof inner === 'object' ? (inner as Record<string, unknown>) : {}
  const config = { ...DEFAULT_PASSWORD_CONFIG }
  if (typeof record.minPasswordLength === 'number' && Number.isFinite(record.minPasswordLength)) {
    config.minPasswordLength = record.minPasswordLength
  }
  if (typeof record.passwordRule === 'string' && record.passwordRule) config.passwordRule = record.passwordRule
  return { config, record }
}

type Tr = (key: string, fallback: string, params?: Record<string, unknown>) => string

function issueText(issue: PasswordIssue, tr: Tr): string {
  return tr(issue.key, issue.key, issue.params)
}

export function usePasswordConfig(tr: Tr = translate) {
  const passwordConfig = ref<PasswordConfig | null>(null)
  const rules = computed(() => passwordConfig.value ?? DEFAULT_PASSWORD_CONFIG)

  async function fetchPasswordConfig(extraKeys: string[] = [], opts: { silent?: boolean } = {}): Promise<Record<string, unknown>> {
    try {
      const published = await getPublicConfigs(['minPasswordLength', 'passwordRule', ...extraKeys], { silent: !!opts.silent })
      const { config, record } = configFromReply({ data: published })
      passwordConfig.value = config
      return record
    } catch {
      passwordConfig.value = { ...DEFAULT_PASSWORD_CONFIG }
      return {}
    }
  }

  const passwordPlaceholder = computed(() =>
    tr(placeholderKey(rules.value.passwordRule), '', { min: rules.value.minPasswordLength }),
  )

  function validatePassword(password: string): string {
    const issue = passwordIssue(password, rules.value)
    return issue ? issueText(issue, tr) : ''
  }

  function getRequirements(password: string): { label: string; met: boolean }[] {
    return requirementList(password, rules.value).map((r) => ({ label: tr(r.key, r.key, r.params), met: r.met }))
  }

  /** The sign-in form's minimum: the published one when loaded, never above 6. */
  const signInMinLength = computed(() =>
    Math.min(passwordConfig.value?.minPasswordLength ?? SIGN_IN_MAX_MIN_LENGTH, SIGN_IN_MAX_MIN_LENGTH),
  )

  return { passwordConfig, fetchPasswordConfig, passwordPlaceholder, validatePassword, getRequirements, signInMinLength }
}
