// Approvals: the approval API, the categories and the record rules other features read.
export { approvalAPI, type ApprovalAPI } from './api'
export { KNOWN_CATEGORIES, categoryLabel, normalizeCategory } from './categories'
export type { Approval, ApprovalStep, ApprovalDecision } from './records'
