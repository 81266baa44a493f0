// Who the signed-in user has blocked, as the realtime client asks it. The contacts feature
// registers its reader; until one is registered nobody counts as blocked.
export type BlacklistReader = (userId: string) => boolean

let reader: BlacklistReader | null = null

export function registerBlacklistReader(next: BlacklistReader | null): void {
  reader = next
}

export function isBlacklistedUser(userId: string): boolean {
  return reader ? reader(userId) : false
}
