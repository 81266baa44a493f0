// Support: feedback, reports, appeals and the customer-service desk.
export { moderationNoticeTexts, moderationTone, reportPenaltyTexts, type ModerationDecision, type ReportPenalty, type NoticeTone } from './moderationTexts'
export { submitModerationAppeal } from './moderationAPI'
// Customer service: domain memberships, receiving status, the per-user mode and visitor chats.
export { customerServiceAPI, type ReceivingStatus, type CsResult } from './api'
export { useCustomerServiceStore, readModeOf, writeModeOf, CS_MODE_KEY, type CustomerServiceStore, type Membership } from './csStore'
export { leaveCsMode, loadVisitorList, useCustomerServiceDeskAvailable, useCustomerServiceFeatureFlag, visitorConversation, type LeaveModePorts, type LeaveOutcome } from './csMode'
export { csStateTime, mergeCsBlocks, patchCsConversation } from './csConversationState'
export { isVisitorConversation, leaveCsChatIfOpen, leaveVisitorChatOnNarrow, openChatConversationId } from './csModeNavigation'
export { snapshotCsUiModeForUser, syncCustomerServiceAfterAccountChange } from './csAccountSessionSync'
export { default as CustomerServiceChatBar } from './components/CustomerServiceChatBar.vue'
export { chatBarTools, visitorSendBlockKey } from './chatBarRules'
