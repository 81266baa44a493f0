// Approval categories: the nine known ones in their fixed order, their labels, descriptions and
// icons, and the category filter built from the enabled templates.
import type { Rec, Texts } from './records'

export const KNOWN_CATEGORIES = ['leave', 'expense', 'purchase', 'seal', 'overtime', 'regularization', 'resignation', 'transfer', 'checkin_makeup'] as const
const DASHBOARD_ONLY = ['other', 'budget', 'hr']

export interface TemplateField {
  key: string
  label?: string
  type?: string
  required?: boolean
  options?: Array<string | { label?: unknown; value?: unknown }>
  placeholder?: string
}

export interface ApprovalTemplate extends Rec {
  id?: string | number
  name?: string
  description?: string
  category?: string
  enable?: boolean
  formSchema?: { fields?: TemplateField[] }
}

/** A category compared after trimming, lower-casing and "-" → "_". */
export const normalizeCategory = (v: unknown): string => (v === undefined || v === null ? '' : String(v)).trim().toLowerCase().replace(/-/g, '_')

export const isKnownCategory = (v: unknown): boolean => (KNOWN_CATEGORIES as readonly string[]).includes(normalizeCategory(v))

/** The label of a category; a template's own name wins for its category. */
export function categoryLabel(category: unknown, texts: Texts, templateName?: unknown): string {
  const c = normalizeCategory(category)
  if (c === 'custom') return texts.t('approvalsNew.custom')
  if (typeof templateName === 'string' && templateName.trim()) return templateName
  if (isKnownCategory(c)) return texts.t(`approvalsNew.templateNames.${c}`)
  if (DASHBOARD_ONLY.includes(c)) return texts.t(`approvals.dashboard.categories.${c}`)
  const raw = category === undefined || category === null ? '' : String(category)
  return raw.trim() ? raw : '-'
}

export function templateDescription(template: ApprovalTemplate, texts: Texts): string {
  if (typeof template.description === 'string' && template.description.trim()) return template.description
  const c = normalizeCategory(template.category)
  return isKnownCategory(c) ? texts.t(`approvalsNew.templateDescs.${c}`) : texts.t('approvalsNew.commonApproval')
}

export function templateIconClass(category: unknown): string {
  const c = normalizeCategory(category)
  return `template-icon--${isKnownCategory(c) || c === 'custom' || c === 'default' ? c : 'default'}`
}

export const enabledTemplates = (list: unknown): ApprovalTemplate[] =>
  (Array.isArray(list) ? (list as ApprovalTemplate[]) : []).filter((t) => t && typeof t === 'object' && t.enable !== false)

/**
 * The category filter's values: all first, the known categories present among the templates in
 * their fixed order, then the other template categories, custom last; with no templates the
 * nine known ones.
 */
export function categoryFilterValues(templates: ApprovalTemplate[]): string[] {
  const present = enabledTemplates(templates).map((t) => normalizeCategory(t.category)).filter(Boolean)
  if (!present.length) return ['all', ...KNOWN_CATEGORIES]
  const known = KNOWN_CATEGORIES.filter((c) => present.includes(c))
  const others = [...new Set(present.filter((c) => !isKnownCategory(c) && c !== 'custom'))]
  return ['all', ...known, ...others, 'custom']
}
