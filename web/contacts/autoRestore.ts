// Whether unblocking someone also sends them a new friend request ("1") or not ("0", the default).
export const AUTO_RESTORE_KEY = 'privacy_unblock_auto_restore'

export function readAutoRestore(): boolean {
  try {
    return localStorage.getItem(AUTO_RESTORE_KEY) === '1'
  } catch {
    return false
  }
}

export function writeAutoRestore(on: boolean): void {
  try {
    localStorage.setItem(AUTO_RESTORE_KEY, on ? '1' : '0')
  } catch {
    /* best effort */
  }
}
