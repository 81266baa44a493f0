// Attempts with growing waits, shared by the direct and the part uploads.

export const ATTEMPTS = 3
export const WAIT_STEP_MS = 1_000

export const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms))

/** Runs `once` up to three times, waiting 1,000 ms × the attempt number between; rethrows the last error. */
export async function withAttempts<T>(once: (attempt: number) => Promise<T>): Promise<T> {
  let last: unknown
  for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
    try {
      return await once(attempt)
    } catch (e) {
      last = e
      if (attempt < ATTEMPTS) await sleep(WAIT_STEP_MS * attempt)
    }
  }
  throw last
}

/** `<Code>: <Message>` of an XML error document, or null when the text holds none. */
export function xmlErrorText(body: string, statusText: string): string | null {
  if (!/<Error[\s>]/.test(body)) return null
  const pick = (tag: string) => body.match(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`))?.[1]?.trim()
  return `${pick('Code') || '错误'}: ${pick('Message') || statusText}`
}
