// The owner seal of export packages and cache backups: who wrote the file, encrypted with a
// passphrase derived from the user id. It keeps files of one account out of another's import;
// it is not a tamper proof (the derivation is in the client).
import CryptoJS from 'crypto-js'

/** Fixed texts of the two file kinds (27 and 26 characters). */
export const PACKAGE_SEAL_TEXT = 'velnor-chat-export-owner-v1'
export const BACKUP_SEAL_TEXT = 'velnor-cache-backup-own-v1'

export interface SealOwner {
  userId: string
  username: string
}

function passphrase(text: string, userId: string): string {
  return CryptoJS.SHA256(`${text}:${userId}`).toString(CryptoJS.enc.Hex)
}

export function sealOwner(text: string, owner: SealOwner, now = Date.now()): string {
  const body = JSON.stringify({ userId: owner.userId, username: owner.username || '', ts: now })
  return CryptoJS.AES.encrypt(body, passphrase(text, owner.userId)).toString()
}

/** The owner when the seal opens with this user's passphrase and names this user; else null. */
export function openSeal(text: string, seal: unknown, userId: string): SealOwner | null {
  if (typeof seal !== 'string' || !seal.trim() || !userId) return null
  try {
    const plain = CryptoJS.AES.decrypt(seal, passphrase(text, userId)).toString(CryptoJS.enc.Utf8)
    if (!plain) return null
    const data = JSON.parse(plain) as { userId?: unknown; username?: unknown }
    const id = typeof data.userId === 'string' ? data.userId.trim() : ''
    return id && id === userId ? { userId: id, username: typeof data.username === 'string' ? data.username : '' } : null
  } catch {
    return null
  }
}
