// Support: feedback, reports, appeals and the customer-service desk.
export { moderationNoticeTexts, moderationTone, reportPenaltyTexts, type ModerationDecision, type ReportPenalty, type NoticeTone } from './moderationTexts'
export { submitModerationAppeal } from './moderationAPI'
