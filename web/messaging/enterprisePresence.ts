// Whether the user belongs to any enterprise; the enterprise feature registers its reader at
// start-up, apart from the API module so the frame does not carry that.
let hasEnterprise: () => boolean = () => false

export function setEnterprisePresenceSource(fn: () => boolean): void {
  hasEnterprise = fn
}

export function enterprisePresence(): boolean {
  return hasEnterprise()
}
