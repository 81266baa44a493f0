// The new-approval form's rules, kept apart from the page: validation in its fixed order, the
// prefill from an earlier request, the preset of a caller, approvers without myself, and the body
// that create and update send.
import { normalizeCategory, type ApprovalTemplate, type TemplateField } from '../categories'
import { str, type Approval, type Rec } from '../records'

export type ApprovalType = 'sequential' | 'parallel'

export interface Person {
  id: string
  username: string
  nickname?: string
  avatar?: string
}

export interface FormAttachment {
  id?: string | number
  url: string
  name: string
  size?: number
}

export interface FormState {
  /** "custom", a template, or nothing chosen yet. */
  choice: 'custom' | 'template' | null
  template: ApprovalTemplate | null
  fields: TemplateField[]
  title: string
  /** The typed category, used when neither custom nor a template was chosen. */
  category: string
  values: Rec
  description: string
  urgent: boolean
  dueDate: string
  approvers: Person[]
  approvalType: ApprovalType
  cc: Person[]
  attachments: FormAttachment[]
}

export const TITLE_MAX = 50
export const DESCRIPTION_MAX = 500

export function emptyForm(): FormState {
  return {
    choice: null,
    template: null,
    fields: [],
    title: '',
    category: '',
    values: {},
    description: '',
    urgent: false,
    dueDate: '',
    approvers: [],
    approvalType: 'sequential',
    cc: [],
    attachments: [],
  }
}

/** The category the request goes with: custom, else the template's, else the typed one trimmed. */
export function categoryOf(form: FormState): string {
  if (form.choice === 'custom') return 'custom'
  const fromTemplate = str(form.template?.category).trim()
  if (form.choice === 'template' && fromTemplate) return fromTemplate
  return form.category.trim()
}

export function isFieldMissing(field: TemplateField, value: unknown): boolean {
  if (value === undefined || value === null) return true
  if (typeof value === 'string' && !value.trim()) return true
  if (field.type === 'number') return typeof value === 'number' ? Number.isNaN(value) : Number.isNaN(Number(value))
  return false
}

export type FormProblem = { key: 'fillTitle' | 'fillCategory' | 'fillApprovers' } | { key: 'fillField'; field: string }

/** The first problem of the form, in the order the user is told about them; null when it passes. */
export function validateForm(form: FormState): FormProblem | null {
  if (!form.title.trim()) return { key: 'fillTitle' }
  if (!categoryOf(form)) return { key: 'fillCategory' }
  if (!form.approvers.length) return { key: 'fillApprovers' }
  for (const field of form.fields) {
    if (field.required === true && isFieldMissing(field, form.values[field.key])) return { key: 'fillField', field: str(field.label) || field.key }
  }
  return null
}

/** Approvers confirmed in the picker, without me (same id or same username). */
export function withoutSelf(users: Rec[], me: { id?: unknown; username?: unknown } | null | undefined): { kept: Person[]; dropped: boolean } {
  const myId = str(me?.id)
  const myName = str(me?.username)
  const kept: Person[] = []
  let dropped = false
  for (const u of users) {
    const id = str(u.userId ?? u.id)
    const username = str(u.username)
    if ((myId && id === myId) || (myName && username === myName)) {
      dropped = true
      continue
    }
    kept.push({ id, username, nickname: str(u.nickname), avatar: str(u.avatar) })
  }
  return { kept, dropped }
}

/** The body of create and update. */
export function requestBody(form: FormState): Rec {
  const templateId = form.choice === 'custom' ? 'custom' : form.choice === 'template' && form.template?.id !== undefined ? str(form.template.id) : undefined
  const body: Rec = {
    title: form.title.trim(),
    category: categoryOf(form),
    formData: { ...form.values, description: form.description, attachments: form.attachments, dueDate: form.dueDate },
    urgent: form.urgent,
    approvers: form.approvers.filter((p) => str(p.id) && str(p.username)).map((p) => ({ id: str(p.id), username: str(p.username) })),
    approvalType: form.approvalType,
    cc: form.cc.map((p) => ({ id: str(p.id) || str(p.username), username: str(p.username) || str(p.id) })),
  }
  if (templateId !== undefined) body.templateId = templateId
  return body
}

const toPerson = (r: Rec): Person => ({ id: str(r.id ?? r.userId), username: str(r.username), nickname: str(r.nickname), avatar: str(r.avatar) })

/** Approvers and type of an earlier request: a single parallel step gives all its approvers. */
export function approversOf(request: Approval): { approvers: Person[]; approvalType: ApprovalType } {
  const steps = Array.isArray(request.steps) ? request.steps : []
  if (steps.length === 1 && str(steps[0]?.type).startsWith('parallel')) {
    const list = Array.isArray(steps[0].approvers) ? steps[0].approvers : []
    return { approvers: list.map(toPerson), approvalType: 'parallel' }
  }
  const approvers: Person[] = []
  for (const step of steps) {
    const first = Array.isArray(step?.approvers) ? step.approvers[0] : undefined
    if (first) approvers.push(toPerson(first))
  }
  return { approvers, approvalType: 'sequential' }
}

/** Whether the request's template is free-form (empty or "custom"). */
export const isCustomTemplateId = (templateId: unknown): boolean => !str(templateId).trim() || str(templateId) === 'custom'

/** The form filled from an earlier request (a draft or a rejected one); the template is loaded apart. */
export function prefillFrom(request: Approval, base: FormState = emptyForm()): FormState {
  const data: Rec = request.formData && typeof request.formData === 'object' ? { ...request.formData } : {}
  const attachments = Array.isArray(data.attachments) ? data.attachments : Array.isArray(request.attachments) ? request.attachments : parseList(data.attachments)
  const description = str(data.description ?? '')
  const dueDate = str(data.dueDate ?? '')
  delete data.description
  delete data.attachments
  delete data.dueDate
  const { approvers, approvalType } = approversOf(request)
  return {
    ...base,
    choice: isCustomTemplateId(request.templateId) ? 'custom' : base.choice,
    title: str(request.title),
    category: str(request.category),
    urgent: request.urgent === true,
    description,
    dueDate,
    values: data,
    attachments: attachments as FormAttachment[],
    approvers,
    approvalType,
    cc: (Array.isArray(request.cc) ? request.cc : []).map(toPerson),
  }
}

function parseList(v: unknown): unknown[] {
  if (typeof v !== 'string') return []
  try {
    const parsed = JSON.parse(v)
    return Array.isArray(parsed) ? parsed : []
  } catch {
    return []
  }
}

const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype'])

/** A caller's preset: a plain JSON object only, without keys that would reach prototypes. */
export function readPreset(text: unknown): Rec {
  if (typeof text !== 'string' || !text.trim()) return {}
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    return {}
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {}
  const proto = Object.getPrototypeOf(parsed)
  if (proto !== Object.prototype && proto !== null) return {}
  const out: Rec = {}
  for (const key of Object.keys(parsed)) {
    if (UNSAFE_KEYS.has(key)) continue
    out[key] = (parsed as Rec)[key]
  }
  return out
}

/** The day a check-in make-up is about: the preset's `dateKey`, else its `date`. */
export function makeupDateOf(category: string, preset: Rec): string {
  if (normalizeCategory(category) !== 'checkin_makeup') return ''
  return str(preset.dateKey).trim() || str(preset.date).trim()
}

/** Today's local date as "YYYY-MM-DD", the earliest due date. */
export function todayKey(now = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0')
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`
}
