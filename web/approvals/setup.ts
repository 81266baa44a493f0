// The approvals feature's part at start-up: the enterprise's transfer and cancellation ask it for
// open approvals, and clearing the approvals' inbox badge marks the approvals' own notices too.
import { registerApprovalChecks } from '@/enterprise'
import { registerNoticeSources } from '@/home'
import { approvalAPI } from './api'
import { enterprisePending, myPendingInEnterprise } from './checks'

registerApprovalChecks({ myPendingInEnterprise: (id) => myPendingInEnterprise(id), enterprisePending: (id) => enterprisePending(id) })
registerNoticeSources({ markAllApprovalNotificationsRead: () => approvalAPI.readAllApprovalNotifications() })
