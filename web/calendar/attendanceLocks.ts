// Check-in locks are kept per account under keys with this prefix; they never outlive the account.
export const ATTENDANCE_LOCK_PREFIX = 'checkIn_lockUntil_'

export function clearAttendanceLocks(): void {
  try {
    const doomed: string[] = []
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i)
      if (key && key.startsWith(ATTENDANCE_LOCK_PREFIX)) doomed.push(key)
    }
    for (const key of doomed) localStorage.removeItem(key)
  } catch {
    /* best effort */
  }
}
