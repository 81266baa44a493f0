// Labels and tag styles of tickets and their timeline entries.
import { t as translate } from '@/core/i18n'

type Rec = Record<string, unknown>
type Tag = 'primary' | 'warning' | 'success' | 'default' | 'danger' | 'info'
type T = (key: string, params?: Record<string, unknown>) => string

const P = 'chat.customerService.ticket.'
const STATUS: Record<string, [string, Tag]> = {
  pending_customer: ['chipPending', 'warning'],
  resolved: ['chipResolved', 'success'],
  closed: ['chipClosed', 'default'],
  reopened: ['chipReopened', 'danger'],
}
const PRIORITY: Record<string, [string, Tag]> = {
  low: ['priorityLow', 'info'],
  high: ['priorityHigh', 'warning'],
  urgent: ['priorityUrgent', 'danger'],
}
export const CATEGORY_CODES = ['pre_sales', 'order', 'account', 'after_sales', 'technical', 'complaint', 'other'] as const
export const PRIORITY_CODES = ['low', 'normal', 'high', 'urgent'] as const
const KIND: Record<string, string> = { status_change: 'kindStatus', assignment: 'kindAssignment', sla_event: 'kindSla', visitor_reply: 'kindVisitorReply' }
const AUTHOR: Record<string, string> = { admin: 'authorAdmin', visitor: 'authorVisitor', system: 'authorSystem' }

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export function useCsTicketDisplay(t: T = translate) {
  const statusLabel = (s: unknown) => t(P + (STATUS[text(s)]?.[0] ?? 'chipOpen'))
  const statusTagType = (s: unknown): Tag => STATUS[text(s)]?.[1] ?? 'primary'
  const priorityLabel = (p: unknown) => t(P + (PRIORITY[text(p)]?.[0] ?? 'priorityNormal'))
  const priorityTagType = (p: unknown): Tag => PRIORITY[text(p)]?.[1] ?? 'default'
  function categoryLabel(code: unknown): string {
    const c = text(code)
    const key = P + 'category' + c.split('_').map((part) => (part ? part[0].toUpperCase() + part.slice(1) : '')).join('')
    const out = c ? t(key) : key
    return !c || out === key ? t(P + 'categoryOther') : out
  }
  function formatTicketTime(v: unknown): string {
    if (v === null || v === undefined || v === '') return '—'
    const d = new Date(typeof v === 'number' ? v : String(v))
    return Number.isNaN(d.getTime()) ? '—' : d.toLocaleString()
  }
  const kindLabel = (e: Rec) =>
    e.kind === 'comment' || !e.kind ? t(P + (e.visibility === 'internal' ? 'commentInternal' : 'commentPublic')) : t(P + (KIND[text(e.kind)] ?? 'kindStatus'))
  const authorLabel = (e: Rec) => t(P + (AUTHOR[text(e.authorType)] ?? 'authorAgent'))
  const isAgentSide = (e: Rec) => e.authorType === 'agent' || e.authorType === 'admin'
  function metaText(e: Rec): string {
    const meta = e.meta && typeof e.meta === 'object' ? (e.meta as Rec) : null
    if (!meta) return ''
    const dash = (v: unknown) => text(v) || '—'
    if (e.kind === 'status_change') return `${meta.from ? statusLabel(meta.from) : '—'} → ${meta.to ? statusLabel(meta.to) : '—'}`
    if (e.kind === 'assignment') {
      const reason = text(meta.reason).trim()
      return `${dash(meta.fromAgentId)} → ${dash(meta.toAgentId)}${reason ? `（${reason}）` : ''}`
    }
    return JSON.stringify(meta)
  }
  const categoryOptions = CATEGORY_CODES.map((value) => ({ value, label: categoryLabel(value) }))
  const priorityOptions = PRIORITY_CODES.map((value) => ({ value, label: priorityLabel(value) }))
  return { statusLabel, statusTagType, priorityLabel, priorityTagType, categoryLabel, formatTicketTime, kindLabel, authorLabel, metaText, isAgentSide, categoryOptions, priorityOptions }
}

/** The statuses the desk and the chat bar list tickets in. */
export const OPEN_TICKET_STATUSES = 'open,in_progress,pending_customer,reopened,resolved'
