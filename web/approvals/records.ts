// Approval records as the service sends them, read leniently: who applied, which status a list
// card shows, whether the request runs in parallel, who may decide now, how the flow reads and
// which form values the detail page lists.
export type Rec = Record<string, unknown>

export interface ApprovalDecision {
  approverId?: unknown
  approverName?: unknown
  decision?: string
  comment?: string
  decidedAt?: unknown
}

export interface ApprovalStep {
  type?: string
  status?: string
  name?: string
  approvers?: Rec[]
  decisions?: ApprovalDecision[]
}

export interface Approval extends Rec {
  id?: string | number
  requestId?: string | number
  title?: string
  category?: string
  templateId?: string
  status?: string
  urgent?: boolean
  enterpriseId?: string
  applicant?: unknown
  applicantName?: unknown
  formData?: Rec
  steps?: ApprovalStep[]
  currentStepIndex?: number
  cc?: Rec[]
  createdAt?: unknown
  submittedAt?: unknown
  completedAt?: unknown
}

export const UNKNOWN_APPLICANT = '未知'

export const str = (v: unknown): string => (v === undefined || v === null ? '' : String(v))
const nonBlank = (v: unknown): string => (typeof v === 'string' && v.trim() ? v : '')

/** The id a card opens: the request id of items awaiting me, else the record's id. */
export const approvalIdOf = (a: Approval): string => str(a.requestId ?? a.id)

/** The applicant's name on a list card. */
export function applicantNameOf(a: Approval): string {
  const own = nonBlank(a.applicantName)
  if (own) return own
  const applicant = a.applicant
  if (typeof applicant === 'string') {
    const text = applicant.trim()
    if (!text) return UNKNOWN_APPLICANT
    if (text.startsWith('{') && text.endsWith('}')) {
      try {
        const parsed = JSON.parse(text) as Rec
        const name = nonBlank(parsed?.username) || nonBlank(parsed?.name)
        if (name) return name
      } catch {
        /* not JSON after all: shown as it is */
      }
    }
    return applicant
  }
  if (applicant && typeof applicant === 'object') {
    const r = applicant as Rec
    const name = nonBlank(r.username) || nonBlank(r.name) || nonBlank(typeof r.id === 'number' ? String(r.id) : r.id)
    if (name) return name
  }
  return UNKNOWN_APPLICANT
}

/** The status a card of the pending list shows: absent counts as pending, known ones lower-cased. */
export function listStatusOf(status: unknown): string {
  if (typeof status !== 'string') return 'pending'
  const low = status.toLowerCase()
  return low === 'approved' || low === 'rejected' || low === 'pending' ? low : status
}

export const isCompletedStatus = (status: unknown): boolean => {
  const s = listStatusOf(status)
  return s === 'approved' || s === 'rejected'
}

export const isParallelStepType = (type: unknown): boolean => type === 'parallel_any' || type === 'parallel_all'

/** Shown as parallel exactly when there is one step and it is a parallel one. */
export function isParallelRequest(a: Approval): boolean {
  const steps = Array.isArray(a.steps) ? a.steps : []
  return steps.length === 1 && isParallelStepType(steps[0]?.type)
}

export function currentStepOf(a: Approval): ApprovalStep | undefined {
  const steps = Array.isArray(a.steps) ? a.steps : []
  const index = Number.isInteger(a.currentStepIndex) ? (a.currentStepIndex as number) : 0
  return steps[index]
}

/** Whether the signed-in user may decide the request now. */
export function canDecide(a: Approval | null | undefined, myId: unknown): boolean {
  const me = str(myId)
  if (!a || !me || a.status !== 'pending') return false
  const step = currentStepOf(a)
  if (!step || step.status !== 'pending') return false
  const approvers = Array.isArray(step.approvers) ? step.approvers : []
  if (!approvers.some((p) => str(p?.id) === me)) return false
  const decisions = Array.isArray(step.decisions) ? step.decisions : []
  return !decisions.some((d) => str(d?.approverId) === me)
}

export const isApplicant = (a: Approval | null | undefined, myId: unknown): boolean => {
  const applicant = a?.applicant
  return !!str(myId) && !!applicant && typeof applicant === 'object' && str((applicant as Rec).id) === str(myId)
}

/** The applicant as the detail page names it. */
export function detailApplicantOf(a: Approval): string {
  const applicant = a.applicant
  if (applicant && typeof applicant === 'object') {
    const name = str((applicant as Rec).username)
    if (name) return name
  }
  if (typeof applicant === 'string' && applicant) return applicant
  return '-'
}

/** The decision of an approver within a step: by id, else by username. */
export function decisionOf(step: ApprovalStep, approver: Rec): ApprovalDecision | undefined {
  const decisions = Array.isArray(step.decisions) ? step.decisions : []
  const id = str(approver.id)
  const username = str(approver.username)
  return decisions.find((d) => (id && str(d.approverId) === id) || (username && str(d.approverName) === username))
}

export type FlowState = 'approved' | 'rejected' | 'skipped' | 'active' | 'completed' | 'pending'

/** The state a numbered step of a sequential request shows. */
export function sequentialStepState(step: ApprovalStep, index: number, current: number): FlowState {
  if (step.status === 'approved' || step.status === 'rejected' || step.status === 'skipped') return step.status
  if (index === current) return 'active'
  return index < current ? 'completed' : 'pending'
}

/** Attachments of the form (an array or its JSON text), else those at the top of older records. */
export function attachmentsOf(a: Approval, fallbackToTop = true): Rec[] {
  const read = (v: unknown): Rec[] | null => {
    if (Array.isArray(v)) return v.filter((x) => x && typeof x === 'object') as Rec[]
    if (typeof v === 'string' && v.trim()) {
      try {
        const parsed = JSON.parse(v)
        return Array.isArray(parsed) ? (parsed.filter((x) => x && typeof x === 'object') as Rec[]) : []
      } catch {
        return []
      }
    }
    return null
  }
  const own = read(a.formData?.attachments)
  if (own) return own
  return fallbackToTop ? read(a.attachments) ?? [] : []
}

export const descriptionOf = (a: Approval): string => str(a.formData?.description ?? a.description).trim()

const HIDDEN_FORM_KEYS = new Set(['description', 'attachments', 'dueDate', 'makeupAppliedAt', 'enterpriseId'])

const REASON_LABELS: Record<string, string> = {
  leave: 'reasonLeave',
  overtime: 'reasonOvertime',
  resignation: 'reasonResignation',
  transfer: 'reasonTransfer',
  checkin_makeup: 'reasonMakeup',
}

export interface Texts {
  t(key: string, params?: Record<string, unknown>): string
  te(key: string): boolean
}

export interface FormRow {
  key: string
  label: string
  value: string
}

/** The form values the detail page lists, labelled and formatted. */
export function formRowsOf(a: Approval, category: string, texts: Texts): FormRow[] {
  const data = a.formData && typeof a.formData === 'object' ? a.formData : {}
  const rows: FormRow[] = []
  for (const [key, value] of Object.entries(data)) {
    if (HIDDEN_FORM_KEYS.has(key) || value === undefined || value === null || value === '') continue
    rows.push({ key, label: fieldLabelOf(key, category, texts), value: fieldValueOf(key, value, texts) })
  }
  return rows
}

function fieldLabelOf(key: string, category: string, texts: Texts): string {
  if (key === 'reason') return texts.t(`approvals.detail.fieldLabels.${REASON_LABELS[category] ?? 'reason'}`)
  const k = `approvals.detail.fieldLabels.${key}`
  return texts.te(k) ? texts.t(k) : key
}

function fieldValueOf(key: string, value: unknown, texts: Texts): string {
  if (key === 'punchType' && value === 'in') return texts.t('approvals.detail.fieldLabels.punchIn')
  if (key === 'punchType' && value === 'out') return texts.t('approvals.detail.fieldLabels.punchOut')
  if (typeof value === 'object') return JSON.stringify(value, null, 2)
  const text = String(value)
  return text === '' ? '-' : text
}

export interface Pagination {
  total?: number
  pages?: number
  page?: number
}

/** Items and pagination of a list reply's data. */
export function listOf(data: unknown): { items: Approval[]; pagination: Pagination | null } {
  const d = (data ?? {}) as Rec
  const items = Array.isArray(d.items) ? (d.items as Approval[]) : Array.isArray(data) ? (data as Approval[]) : []
  const p = d.pagination
  return { items, pagination: p && typeof p === 'object' ? (p as Pagination) : null }
}
