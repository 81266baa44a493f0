// Who counts as a friend or a colleague in search results. The contacts feature registers its
// reader; until then every person found is listed under "users".
export interface SearchContacts {
  isFriend(userId: string): boolean
  isColleague(userId: string): boolean
  /** Loads the contacts so the two can be told apart. */
  load?(): Promise<unknown> | void
}

let contacts: SearchContacts = { isFriend: () => false, isColleague: () => false }

export function registerSearchContacts(next: SearchContacts | null): void {
  contacts = next ?? { isFriend: () => false, isColleague: () => false }
}

export function searchContacts(): SearchContacts {
  return contacts
}
