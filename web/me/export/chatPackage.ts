// Chat export packages: a zip of messages/<conversationId>.json files (a JSON array each; the
// favourites under "__favorites__") with manifest.json written last. With a password every
// entry, the manifest included, is a WinZip-AES entry (strength 3); otherwise DEFLATE level 6.
// The manifest carries the owner seal; packages are imported only by the account that wrote them.
// Older packages were plain zips whose texts were passphrase AES: the import still reads those
// when given the password, but only flagged entries make the import page ask for one.
import CryptoJS from 'crypto-js'
import { BlobReader, BlobWriter, configure, TextReader, TextWriter, ZipReader, ZipWriter, type Entry } from '@zip.js/zip.js'
import { openSeal, PACKAGE_SEAL_TEXT, sealOwner, type SealOwner } from './ownerSeal'
import { toFavoritePackageMessage, toPackageMessage, type PackageMessage } from './packageMessage'

configure({ useWebWorkers: false })

export const FAVORITES_ID = '__favorites__'
const MANIFEST = 'manifest.json'
const DAY = 86_400_000

export const ERR_NO_MANIFEST = 'Invalid export package: manifest.json not found'
export const ERR_WRONG_PASSWORD = 'Wrong password or invalid encrypted package'
export const ERR_MANIFEST_FORMAT = 'Invalid manifest format'
export const ERR_NOT_ZIP = 'Invalid export package: not a zip archive'
export const errUnsupportedVersion = (n: unknown) => `Unsupported export version: ${String(n)}`
export const errBadMessages = (id: string) => `Invalid export package: messages/${id}.json is not a message list`

export type ExportTimeRange = 'all' | 'year' | 'half-year' | 'month'
export type ExportDataType = 'messages' | 'images' | 'files' | 'favorites'

export interface ExportManifest {
  version: number
  exportedAt: number
  dataTypes: string[]
  conversations: { conversationId: string; messageCount: number }[]
  exportedByEncrypted?: string
  exportedBy?: { userId?: string; username?: string }
  encrypted?: boolean
}

/** What the export reads from the service; each page function throws on a failed reply. */
export interface ExportSource {
  conversations(page: number): Promise<{ ids: string[]; more: boolean }>
  history(conversationId: string, page: number): Promise<{ messages: Record<string, unknown>[]; more: boolean }>
  favorites(page: number): Promise<{ list: Record<string, unknown>[]; more: boolean }>
}

export interface ExportOptions {
  dataTypes: ExportDataType[]
  timeRange: ExportTimeRange
  format: 'zip' | 'encrypted'
  exportedBy: SealOwner
  password?: string
  onProgress?: (stage: 'messages' | 'favorites', index: number, count: number) => void
  now?: number
}

export function rangeStart(range: ExportTimeRange, now = Date.now()): number | null {
  const days = range === 'year' ? 365 : range === 'half-year' ? 180 : range === 'month' ? 30 : 0
  return days ? now - days * DAY : null
}

/** Reads a history page, trying a failed one three times in all before the export fails. */
async function historyPage(source: ExportSource, id: string, page: number) {
  let last: unknown
  for (let attempt = 0; attempt < 3; attempt++) {
    try {
      return await source.history(id, page)
    } catch (e) {
      last = e
    }
  }
  throw last instanceof Error ? last : new Error('导出失败')
}

const yieldToLoop = () => new Promise<void>((r) => setTimeout(r, 0))

export async function exportChatPackage(source: ExportSource, o: ExportOptions): Promise<Blob> {
  const now = o.now ?? Date.now()
  const start = rangeStart(o.timeRange, now)
  const files: [string, PackageMessage[]][] = []
  if (o.dataTypes.includes('messages')) {
    const ids: string[] = []
    for (let page = 1; ; page++) {
      const r = await source.conversations(page)
      for (const id of r.ids) if (id && !ids.includes(id)) ids.push(id)
      if (!r.more || !r.ids.length) break
    }
    for (const [index, id] of ids.entries()) {
      o.onProgress?.('messages', index, ids.length)
      const list: PackageMessage[] = []
      for (let page = 1; ; page++) {
        const r = await historyPage(source, id, page)
        for (const m of r.messages) {
          const pm = toPackageMessage(m, id)
          if (start === null || pm.timestamp >= start) list.push(pm)
        }
        if (!r.more || r.messages.length < 100) break
      }
      if (list.length) files.push([id, list])
      if (index % 3 === 2) await yieldToLoop()
    }
  }
  if (o.dataTypes.includes('favorites')) {
    o.onProgress?.('favorites', 0, 1)
    const list: PackageMessage[] = []
    for (let page = 1; ; page++) {
      const r = await source.favorites(page)
      for (const f of r.list) {
        const pm = toFavoritePackageMessage(f, now)
        if (start === null || pm.timestamp >= start) list.push(pm)
      }
      if (!r.more || !r.list.length) break
    }
    if (list.length) files.push([FAVORITES_ID, list])
  }
  const password = o.format === 'encrypted' && o.password ? o.password : ''
  const manifest: ExportManifest = {
    version: 1,
    exportedAt: now,
    dataTypes: [...o.dataTypes],
    conversations: files.map(([conversationId, list]) => ({ conversationId, messageCount: list.length })),
    exportedByEncrypted: sealOwner(PACKAGE_SEAL_TEXT, o.exportedBy, now),
    encrypted: !!password,
  }
  const entryOptions = password ? { password, encryptionStrength: 3 as const } : { level: 6 }
  const writer = new ZipWriter(new BlobWriter('application/zip'))
  for (const [id, list] of files) await writer.add(`messages/${id}.json`, new TextReader(JSON.stringify(list)), entryOptions)
  await writer.add(MANIFEST, new TextReader(JSON.stringify(manifest)), entryOptions)
  return writer.close()
}

export function exportFileName(now = Date.now()): string {
  return `velnor-export-${now}.zip`
}

// ---- reading ----

function checkManifest(text: string): ExportManifest {
  let m: unknown
  try {
    m = JSON.parse(text)
  } catch {
    throw new Error(ERR_MANIFEST_FORMAT)
  }
  const rec = m as Partial<ExportManifest> | null
  if (!rec || typeof rec !== 'object' || rec.version === undefined || !Array.isArray(rec.conversations)) throw new Error(ERR_MANIFEST_FORMAT)
  if (Number(rec.version) > 1) throw new Error(errUnsupportedVersion(rec.version))
  return rec as ExportManifest
}

async function openZip(file: Blob): Promise<{ reader: ZipReader<unknown>; entries: Entry[] }> {
  const reader = new ZipReader(new BlobReader(file))
  try {
    return { reader, entries: await reader.getEntries() }
  } catch {
    await reader.close().catch(() => undefined)
    throw new Error(ERR_NOT_ZIP)
  }
}

async function readEntry(entry: Entry, password: string | undefined): Promise<string> {
  if (entry.directory || !('getData' in entry) || !entry.getData) throw new Error(ERR_NO_MANIFEST)
  if (entry.encrypted && !password) throw new Error(ERR_WRONG_PASSWORD)
  try {
    return await entry.getData(new TextWriter(), entry.encrypted ? { password } : {})
  } catch (e) {
    const msg = e instanceof Error ? e.message.toLowerCase() : ''
    if (entry.encrypted || /password|encrypt|decrypt|signature/.test(msg)) throw new Error(ERR_WRONG_PASSWORD)
    throw e
  }
}

/** Base64 of "Salted__": how a text in the OpenSSL passphrase format begins. */
const PASSPHRASE_MARK = 'U2FsdGVkX1'

/** An entry of the import: a plain entry's passphrase text is opened with the password given. */
async function readImportEntry(entry: Entry, password: string | undefined): Promise<string> {
  const text = await readEntry(entry, password)
  if (entry.encrypted || !password || !text.trimStart().startsWith(PASSPHRASE_MARK)) return text
  let plain = ''
  try {
    plain = CryptoJS.AES.decrypt(text.trim(), password).toString(CryptoJS.enc.Utf8)
  } catch {
    plain = ''
  }
  if (!plain) throw new Error(ERR_WRONG_PASSWORD)
  return plain
}

/** The manifest, or that a password is needed (only when the manifest entry is encrypted). */
export async function inspectExportPackage(file: Blob, password?: string): Promise<{ manifest: ExportManifest | null; needsPassword: boolean }> {
  const { reader, entries } = await openZip(file)
  try {
    const entry = entries.find((e) => e.filename === MANIFEST)
    if (!entry) throw new Error(ERR_NO_MANIFEST)
    if (entry.encrypted && !password) return { manifest: null, needsPassword: true }
    return { manifest: checkManifest(await readEntry(entry, password)), needsPassword: false }
  } finally {
    await reader.close().catch(() => undefined)
  }
}

/** Imported messages are history: a record that reads as unsent is stored as sent, never resent. */
function asHistory(m: Record<string, unknown>): Record<string, unknown> {
  return m && typeof m === 'object' && ['failed', 'sending', 'pending'].includes(String(m.status)) ? { ...m, status: 'sent' } : m
}

export interface ImportTarget {
  importConversationMessages(conversationId: string, messages: ReadonlyArray<Record<string, unknown>>): Promise<void>
}

/** Imports every listed conversation into the cache; stops at the first failure. */
export async function importExportPackage(
  file: Blob,
  target: ImportTarget,
  o: { password?: string; onProgress?: (done: number, total: number) => void } = {},
): Promise<{ conversationCount: number; messageCount: number }> {
  const { reader, entries } = await openZip(file)
  try {
    const me = entries.find((e) => e.filename === MANIFEST)
    if (!me) throw new Error(ERR_NO_MANIFEST)
    const manifest = checkManifest(await readImportEntry(me, o.password))
    let conversationCount = 0
    let messageCount = 0
    const total = manifest.conversations.length
    for (const [i, c] of manifest.conversations.entries()) {
      const id = String(c?.conversationId ?? '')
      const entry = entries.find((e) => e.filename === `messages/${id}.json`)
      if (entry) {
        let list: unknown
        try {
          list = JSON.parse(await readImportEntry(entry, o.password))
        } catch (e) {
          if (e instanceof Error && e.message === ERR_WRONG_PASSWORD) throw e
          throw new Error(errBadMessages(id))
        }
        if (!Array.isArray(list)) throw new Error(errBadMessages(id))
        if (list.length) {
          await target.importConversationMessages(id, (list as Record<string, unknown>[]).map(asHistory))
          messageCount += list.length
        }
      }
      conversationCount++
      o.onProgress?.(i + 1, total)
    }
    return { conversationCount, messageCount }
  } finally {
    await reader.close().catch(() => undefined)
  }
}

/** The package's owner when its seal opens for this user; a plain or missing owner never passes. */
export function verifyExportOwner(manifest: ExportManifest | null | undefined, userId: string): SealOwner | null {
  if (!manifest || !userId) return null
  return openSeal(PACKAGE_SEAL_TEXT, manifest.exportedByEncrypted, userId)
}

export type OwnerProblem = 'importData.currentUserMissing' | 'importData.exportOwnerMismatch' | 'importData.legacyOwnerNotSupported' | 'importData.missingExportOwner'

/** The owner check of the import page, in its order; null when the package is the user's. */
export function ownerProblem(manifest: ExportManifest, userId: string): OwnerProblem | null {
  if (!userId) return 'importData.currentUserMissing'
  if (manifest.exportedByEncrypted) return verifyExportOwner(manifest, userId) ? null : 'importData.exportOwnerMismatch'
  if (manifest.exportedBy?.userId) return 'importData.legacyOwnerNotSupported'
  return 'importData.missingExportOwner'
}

/** A failure's text for the import page: a catalogue key or the message itself. */
export function importErrorText(message: string): { key: string } | { text: string } {
  const m = message.toLowerCase()
  if (/wrong password|invalid encrypted package|decryption failed/.test(m)) return { key: 'importData.wrongPassword' }
  if (/manifest|invalid export|invalid format/.test(m)) return { key: 'importData.invalidFile' }
  return message ? { text: message } : { key: 'importData.invalidFile' }
}
