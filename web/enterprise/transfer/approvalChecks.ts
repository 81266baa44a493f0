// Whether open approvals block a transfer (mine in this enterprise) or a cancellation (any in this
// enterprise). The approvals feature registers the real tests; until it does, there are none.
export interface ApprovalChecks {
  myPendingInEnterprise(enterpriseId: string): Promise<boolean>
  enterprisePending(enterpriseId: string): Promise<boolean>
}

const none: ApprovalChecks = {
  myPendingInEnterprise: async () => false,
  enterprisePending: async () => false,
}

let checks: ApprovalChecks = none

export function registerApprovalChecks(next: Partial<ApprovalChecks> | null): void {
  checks = next ? { ...none, ...next } : none
}

export function approvalChecks(): ApprovalChecks {
  return checks
}
