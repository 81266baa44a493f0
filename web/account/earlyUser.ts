// The held session's user asked for while the application is still being made: the request
// travels beside the start-up texts and the mount, and the first user load takes its answer.
// Only a successful answer for the same token is taken, once; anything else (an expired token,
// no network) leaves the load to its normal road with its refresh and messages.
import { authAPI } from './api'
import { getToken } from './tokens'

type Reply = Awaited<ReturnType<typeof authAPI.getUserInfo>>

let early: { token: string; reply: Promise<Reply> } | null = null

/** Call once the tokens are where they live, and only for a page that will load the user. */
export function askUserEarly(): void {
  const token = getToken()
  if (!token) return
  const reply = authAPI.getUserInfoEarly().catch(() => ({ success: false }) as Reply)
  early = { token, reply }
}

/** The early answer when it was asked with `token` and succeeded; null otherwise. Taken once. */
export async function takeEarlyUser(token: string): Promise<Reply | null> {
  const held = early
  early = null
  if (!held || !token || held.token !== token) return null
  const reply = await held.reply
  return reply.success ? reply : null
}
