// The signed-in person as views below the features see it (e.g. an avatar of "me"). The feature
// that owns the user registers the source at start-up; before that nobody is signed in.
export interface CurrentUserRecord {
  id?: string | number | null
  username?: string | null
  nickname?: string | null
  avatar?: string | null
  profile?: { avatar?: string | null; nickname?: string | null } | null
}

let source: () => CurrentUserRecord | null | undefined = () => null

export function registerCurrentUser(fn: (() => CurrentUserRecord | null | undefined) | null): void {
  source = fn ?? (() => null)
}

/** The signed-in user's record, read reactively when the source is reactive. */
export function currentUser(): CurrentUserRecord | null {
  try {
    return source() ?? null
  } catch {
    return null
  }
}
