// The id of this installation, shared by every account signed in on it.
import { safeLocal } from './tokens'

export const INSTALL_ID_KEY = 'velnor_account_install_id'

function newInstallId(): string {
  const c = typeof crypto !== 'undefined' ? crypto : undefined
  if (c && typeof c.randomUUID === 'function') return c.randomUUID().replace(/-/g, '')
  let rand = ''
  while (rand.length < 10) rand += Math.random().toString(36).slice(2)
  return `inst_${Date.now().toString(36)}_${rand.slice(0, 10)}`
}

export function getAccountInstallId(): string {
  if (typeof window === 'undefined') return ''
  try {
    const ls = safeLocal()
    if (!ls) return ''
    const stored = ls.getItem(INSTALL_ID_KEY)
    if (stored && stored.length >= 8) return stored
    const id = newInstallId()
    ls.setItem(INSTALL_ID_KEY, id)
    return id
  } catch {
    return ''
  }
}

export function getAccountInstallIdHeader(): Record<string, string> {
  const id = getAccountInstallId()
  return id ? { 'X-Account-Install-Id': id } : {}
}
