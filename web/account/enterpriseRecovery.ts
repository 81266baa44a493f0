// What the request layer runs when the service says the current enterprise is no longer
// accessible: the enterprise feature registers its reload-and-restore step here.
type Recovery = () => Promise<void> | void

let recovery: Recovery | null = null

export function registerEnterpriseAccessRecovery(fn: Recovery | null): void {
  recovery = fn
}

export async function runEnterpriseAccessRecovery(): Promise<void> {
  if (!recovery) return
  try {
    await recovery()
  } catch {
    /* failures are ignored: the stored id is dropped anyway */
  }
}
