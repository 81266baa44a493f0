// Cache backups: the offline cache's own export wrapped with the owner seal, and the check that
// reads one back for the signed-in account only.
import { BACKUP_SEAL_TEXT, openSeal, sealOwner, type SealOwner } from './ownerSeal'

export interface BackupConversation {
  conversationId: string
  messages: Record<string, unknown>[]
}

export function buildBackupFile(payloadJson: string, owner: SealOwner, now = Date.now()): string {
  return JSON.stringify({ version: 1, exportedAt: now, ownerEncrypted: sealOwner(BACKUP_SEAL_TEXT, owner, now), payload: JSON.parse(payloadJson) })
}

export type BackupReadError = 'storage.exportUserMissing' | 'storage.invalidFileFormat' | 'storage.importUserMismatch'

const isConv = (v: unknown): v is BackupConversation =>
  !!v && typeof v === 'object' && typeof (v as BackupConversation).conversationId === 'string' && Array.isArray((v as BackupConversation).messages)

/** The conversations of a backup for this user, or the catalogue key of why it is refused. */
export function readBackupFile(text: string, userId: string): { conversations: BackupConversation[] } | { error: BackupReadError } {
  if (!userId) return { error: 'storage.exportUserMissing' }
  let data: unknown
  try {
    data = JSON.parse(text)
  } catch {
    return { error: 'storage.invalidFileFormat' }
  }
  if (!data || typeof data !== 'object' || Array.isArray(data)) return { error: 'storage.invalidFileFormat' }
  const file = data as Record<string, unknown>
  if (!openSeal(BACKUP_SEAL_TEXT, file.ownerEncrypted, userId)) return { error: 'storage.importUserMismatch' }
  const payload = file.payload
  if (!payload || typeof payload !== 'object') return { error: 'storage.invalidFileFormat' }
  if (isConv(payload)) return { conversations: [payload] }
  const list = (payload as Record<string, unknown>).conversations
  if (Array.isArray(list)) return { conversations: list.filter(isConv) }
  return { error: 'storage.invalidFileFormat' }
}

/** `veim_conv_<name>.json`: reserved characters in runs become "_", trimmed, 64 at most. */
export function conversationBackupName(name: string, id: string): string {
  const base = (name || id).replace(/[\\/:*?"<>|]+/g, '_').trim().slice(0, 64)
  return `veim_conv_${base}.json`
}
