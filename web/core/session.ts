// How the signed-in session reaches the plumbing: registered once at start-up by the feature that
// owns sign-in, so the request layer and the text key never import it.
export interface RequestSession {
  /** The access token to send, or nothing. */
  accessToken(): string | null | undefined
  /** Gets a new token pair; rejects when the session cannot be refreshed. */
  refresh(): Promise<unknown>
  /** Clears the local session without telling the service. */
  clear(): Promise<void> | void
  /** Headers this session adds to a call of `url`. */
  headers?(url: string): Record<string, string>
}

let session: RequestSession | null = null

export function registerRequestSession(s: RequestSession | null): void {
  session = s
}

export function requestSession(): RequestSession | null {
  return session
}

/** The access token the session holds (empty when signed out or before registration). */
export function heldAccessToken(): string {
  try {
    return session?.accessToken() || ''
  } catch {
    return ''
  }
}
