// What the incoming road and the unread totals need of the customer-service area: its active
// domain, whether visitor chats are shown, and the agent's listed entry of a visitor chat. The
// area registers itself at start-up; until then (or when it cannot be read) visitor traffic passes
// and is not counted.
type Rec = Record<string, unknown>

export interface CustomerServiceSource {
  /** The domain the agent receives in, or null. */
  activeDomainId(): string | null
  /** The feature is on and the agent is in customer-service mode. */
  modeOn(): boolean
  /** The agent's listed entry of a visitor chat in a domain (limit 100), or null. */
  visitorItem(domainId: string, conversationId: string): Promise<Rec | null>
}

let source: CustomerServiceSource | null = null

export function setCustomerServiceSource(next: CustomerServiceSource | null): void {
  source = next
}

export function customerServiceSource(): CustomerServiceSource | null {
  return source
}
