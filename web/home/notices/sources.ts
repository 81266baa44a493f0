// What the notices need of areas that keep their own state (friend requests, enterprise
// invitations and join applications, approvals, a group's join requests). Those areas register
// here from their own set-up; until one does, its part of a notice is skipped and the badge
// summary fetch that follows every notice corrects the counts.
export interface NoticeSources {
  /** Received friend requests still pending (absent: the badge summary's count stands in). */
  pendingFriendRequestCount?: () => number
  reloadFriendRequests(): Promise<unknown> | void
  /** Join applications of the current enterprise the user can see. */
  visibleJoinApplicationCount(): number
  reloadJoinApplications(enterpriseId?: string): Promise<unknown> | void
  addEnterpriseInvitation(invitation: Record<string, unknown>): void
  addTransferRequest(request: Record<string, unknown>): void
  reloadEnterprises(): Promise<unknown> | void
  invalidateInvitations(): void
  markAllApprovalNotificationsRead(): Promise<unknown> | void
  /** Moves the join-request count the group's own store keeps. */
  adjustGroupJoinRequests(groupId: string, delta: number): void
  /** A group the user no longer belongs to. */
  removeGroup(groupId: string): void
}

const none: NoticeSources = {
  reloadFriendRequests: () => undefined,
  visibleJoinApplicationCount: () => 0,
  reloadJoinApplications: () => undefined,
  addEnterpriseInvitation: () => undefined,
  addTransferRequest: () => undefined,
  reloadEnterprises: () => undefined,
  invalidateInvitations: () => undefined,
  markAllApprovalNotificationsRead: () => undefined,
  adjustGroupJoinRequests: () => undefined,
  removeGroup: () => undefined,
}

let sources: NoticeSources = { ...none }

export function registerNoticeSources(part: Partial<NoticeSources>): void {
  sources = { ...sources, ...part }
}

export function noticeSources(): NoticeSources {
  return sources
}

/** Test seam. */
export function resetNoticeSources(): void {
  sources = { ...none }
}

/** Runs a source call, ignoring its failure (sync or async). */
export function quietly(run: () => Promise<unknown> | unknown): void {
  try {
    const r = run()
    if (r && typeof (r as Promise<unknown>).catch === 'function') (r as Promise<unknown>).catch(() => undefined)
  } catch {
    /* the summary fetch corrects what this missed */
  }
}
