import { BlobReader, BlobWriter, TextReader, ZipReader, ZipWriter } from '@zip.js/zip.js'
import CryptoJS from 'crypto-js'
import { describe, expect, it } from 'vitest'
import {
  ERR_NO_MANIFEST,
  ERR_WRONG_PASSWORD,
  exportChatPackage,
  importErrorText,
  importExportPackage,
  inspectExportPackage,
  ownerProblem,
  verifyExportOwner,
  type ExportManifest,
  type ExportSource,
} from './chatPackage'
import { PACKAGE_SEAL_TEXT, sealOwner } from './ownerSeal'
import { buildBackupFile, conversationBackupName, readBackupFile } from './backupFile'
import { contentText } from './packageMessage'

const alice = { userId: 'a'.repeat(24), username: 'alice' }
const NOW = Date.UTC(2025, 0, 1)
const DAY = 86_400_000

/** Two conversations (c1: 150 messages over two pages, c2: nothing in range) and two favourites. */
function source(failures: Record<string, number> = {}): ExportSource & { calls: string[] } {
  const calls: string[] = []
  const history: Record<string, Record<string, unknown>[]> = {
    c1: Array.from({ length: 150 }, (_, i) => ({ id: `m${i}`, conversationId: 'c1', senderId: 'u', content: `hi ${i}`, timestamp: NOW - i * 1000 })),
    c2: [{ id: 'old', conversationId: 'c2', content: { x: 1 }, timestamp: NOW - 400 * DAY }],
  }
  return {
    calls,
    async conversations(page) {
      calls.push(`conversations ${page}`)
      return page === 1 ? { ids: ['c1'], more: true } : page === 2 ? { ids: ['c2'], more: false } : { ids: [], more: false }
    },
    async history(id, page) {
      calls.push(`history ${id} ${page}`)
      const key = `${id} ${page}`
      if (failures[key]) {
        failures[key]--
        throw new Error('获取消息历史失败')
      }
      const all = history[id] ?? []
      const slice = all.slice((page - 1) * 100, page * 100)
      return { messages: slice, more: page * 100 < all.length }
    },
    async favorites(page) {
      calls.push(`favorites ${page}`)
      return page === 1
        ? { list: [{ id: 'f1', type: 'message', content: { text: 'keep' }, createdAt: NOW - DAY }, { id: 'f2', type: 'image', content: { thumbnail: 't.png' }, createdAt: NOW - 40 * DAY }], more: true }
        : { list: [], more: false }
    },
  }
}

function cache() {
  const got: Record<string, Record<string, unknown>[]> = {}
  return { got, importConversationMessages: async (id: string, list: ReadonlyArray<Record<string, unknown>>) => void (got[id] = [...list]) }
}

async function entriesOf(blob: Blob) {
  const reader = new ZipReader(new BlobReader(blob))
  const entries = await reader.getEntries()
  await reader.close()
  return entries
}

async function zipOf(files: Record<string, string>, password?: string): Promise<Blob> {
  const w = new ZipWriter(new BlobWriter('application/zip'))
  for (const [name, text] of Object.entries(files)) await w.add(name, new TextReader(text), password ? { password, encryptionStrength: 3 } : {})
  return w.close()
}

describe('export packages', () => {
  it('a plain package round-trips: pages to the end, range applied, manifest last', async () => {
    const src = source()
    const zip = await exportChatPackage(src, { dataTypes: ['messages', 'favorites', 'images'], timeRange: 'month', format: 'zip', exportedBy: alice, now: NOW })
    expect(src.calls).toEqual(['conversations 1', 'conversations 2', 'history c1 1', 'history c1 2', 'history c2 1', 'favorites 1', 'favorites 2'])
    const entries = await entriesOf(zip)
    expect(entries.map((e) => e.filename)).toEqual(['messages/c1.json', 'messages/__favorites__.json', 'manifest.json'])
    expect(entries.some((e) => e.encrypted)).toBe(false)
    const { manifest, needsPassword } = await inspectExportPackage(zip)
    expect(needsPassword).toBe(false)
    expect(manifest?.conversations).toEqual([
      { conversationId: 'c1', messageCount: 150 },
      { conversationId: '__favorites__', messageCount: 1 },
    ])
    expect(manifest?.dataTypes).toEqual(['messages', 'favorites', 'images'])
    const target = cache()
    expect(await importExportPackage(zip, target)).toEqual({ conversationCount: 2, messageCount: 151 })
    expect(target.got.c1[0]).toMatchObject({ id: 'm0', content: 'hi 0', messageType: 'text', timestamp: NOW })
  })

  it('an AES package flags every entry, the manifest included, and opens only with its password', async () => {
    const zip = await exportChatPackage(source(), { dataTypes: ['messages'], timeRange: 'all', format: 'encrypted', password: 'pw-1', exportedBy: alice, now: NOW })
    const entries = await entriesOf(zip)
    expect(entries.map((e) => e.filename)).toEqual(['messages/c1.json', 'messages/c2.json', 'manifest.json'])
    expect(entries.every((e) => e.encrypted)).toBe(true)
    expect(await inspectExportPackage(zip)).toEqual({ manifest: null, needsPassword: true })
    await expect(inspectExportPackage(zip, 'nope')).rejects.toThrow(ERR_WRONG_PASSWORD)
    await expect(importExportPackage(zip, cache(), { password: 'nope' })).rejects.toThrow(ERR_WRONG_PASSWORD)
    const target = cache()
    const progress: number[] = []
    expect(await importExportPackage(zip, target, { password: 'pw-1', onProgress: (d) => progress.push(d) })).toEqual({ conversationCount: 2, messageCount: 151 })
    expect(progress).toEqual([1, 2])
    expect(target.got.c2[0].content).toBe('{"x":1}')
  })

  it('"encrypted" without a password writes a plain package', async () => {
    const zip = await exportChatPackage(source(), { dataTypes: ['favorites'], timeRange: 'all', format: 'encrypted', password: '', exportedBy: alice, now: NOW })
    expect((await entriesOf(zip)).some((e) => e.encrypted)).toBe(false)
  })

  it('a history page that fails three times fails the export; two failures are retried', async () => {
    await expect(exportChatPackage(source({ 'c1 2': 3 }), { dataTypes: ['messages'], timeRange: 'all', format: 'zip', exportedBy: alice })).rejects.toThrow('获取消息历史失败')
    const ok = await exportChatPackage(source({ 'c1 2': 2 }), { dataTypes: ['messages'], timeRange: 'all', format: 'zip', exportedBy: alice })
    expect((await inspectExportPackage(ok)).manifest?.conversations[0]).toEqual({ conversationId: 'c1', messageCount: 150 })
  })

  it.each([
    ['version 2', { 'manifest.json': JSON.stringify({ version: 2, conversations: [] }) }, 'Unsupported export version: 2'],
    ['no manifest', { 'messages/c.json': '[]' }, ERR_NO_MANIFEST],
    ['a manifest without conversations', { 'manifest.json': '{"version":1}' }, 'Invalid manifest format'],
  ])('refuses %s on inspection', async (_what, files, message) => {
    await expect(inspectExportPackage(await zipOf(files))).rejects.toThrow(message)
  })

  it('a listed file that is not a JSON array fails the import with the package text; a corrupt zip is an invalid file', async () => {
    const zip = await zipOf({ 'messages/c.json': '{"not":"a list"}', 'manifest.json': JSON.stringify({ version: 1, conversations: [{ conversationId: 'c', messageCount: 1 }] }) })
    const failure = await importExportPackage(zip, cache()).catch((e: Error) => e.message)
    expect(importErrorText(String(failure))).toEqual({ key: 'importData.invalidFile' })
    const broken = await inspectExportPackage(new Blob(['PK\u0003\u0004 not really'])).catch((e: Error) => e.message)
    expect(importErrorText(String(broken))).toEqual({ key: 'importData.invalidFile' })
    expect(importErrorText(ERR_WRONG_PASSWORD)).toEqual({ key: 'importData.wrongPassword' })
  })

  it('imports a message that reads as unsent as plain history', async () => {
    const zip = await zipOf({ 'messages/c.json': JSON.stringify([{ id: 'x', status: 'failed' }]), 'manifest.json': JSON.stringify({ version: 1, conversations: [{ conversationId: 'c', messageCount: 1 }] }) })
    const target = cache()
    await importExportPackage(zip, target)
    expect(target.got.c).toEqual([{ id: 'x', status: 'sent' }])
  })
})

describe('owner checks', () => {
  it('a package opens for its writer only; legacy and missing owners are refused', async () => {
    const zip = await exportChatPackage(source(), { dataTypes: ['favorites'], timeRange: 'all', format: 'zip', exportedBy: alice, now: NOW })
    const manifest = (await inspectExportPackage(zip)).manifest as ExportManifest
    expect(verifyExportOwner(manifest, alice.userId)).toEqual(alice)
    expect(ownerProblem(manifest, alice.userId)).toBeNull()
    expect(ownerProblem(manifest, 'b'.repeat(24))).toBe('importData.exportOwnerMismatch')
    expect(ownerProblem(manifest, '')).toBe('importData.currentUserMissing')
    expect(ownerProblem({ version: 1, exportedAt: 0, dataTypes: [], conversations: [], exportedBy: { userId: alice.userId } }, alice.userId)).toBe('importData.legacyOwnerNotSupported')
    expect(ownerProblem({ version: 1, exportedAt: 0, dataTypes: [], conversations: [] }, alice.userId)).toBe('importData.missingExportOwner')
  })

  it('a cache backup is read back for its owner only', () => {
    const payload = JSON.stringify({ version: 1, exportedAt: 1, conversations: [{ conversationId: 'c1', messages: [{ id: 'm' }] }, { conversationId: 5 }] })
    const file = buildBackupFile(payload, alice)
    expect(readBackupFile(file, alice.userId)).toEqual({ conversations: [{ conversationId: 'c1', messages: [{ id: 'm' }] }] })
    expect(readBackupFile(file, 'b'.repeat(24))).toEqual({ error: 'storage.importUserMismatch' })
    expect(readBackupFile(JSON.stringify({ version: 1, payload: JSON.parse(payload) }), alice.userId)).toEqual({ error: 'storage.importUserMismatch' })
    expect(readBackupFile('[1]', alice.userId)).toEqual({ error: 'storage.invalidFileFormat' })
    expect(readBackupFile(file, '')).toEqual({ error: 'storage.exportUserMissing' })
    const one = buildBackupFile(JSON.stringify({ version: 1, conversationId: 'c9', exportedAt: 1, messages: [] }), alice)
    expect(readBackupFile(one, alice.userId)).toEqual({ conversations: [{ version: 1, conversationId: 'c9', exportedAt: 1, messages: [] }] })
  })

  it('names backups safely and writes odd contents as JSON text', () => {
    expect(conversationBackupName('a/b:c', 'id')).toBe('veim_conv_a_b_c.json')
    expect(conversationBackupName('', 'id1')).toBe('veim_conv_id1.json')
    const loop: Record<string, unknown> = { n: 10n }
    loop.self = loop
    expect(contentText(loop, '""')).toBe('{"n":"10","self":"[Circular]"}')
    expect(contentText(undefined, '""')).toBe('""')
  })
})

const bob = { userId: 'b'.repeat(24), username: 'bob' }
const oneConversation = (owner: Record<string, unknown>, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ version: 1, exportedAt: NOW, dataTypes: ['messages'], conversations: [{ conversationId: 'c', messageCount: 2 }], ...owner, ...extra })
const twoMessages = JSON.stringify([
  { id: 'm1', conversationId: 'c', content: 'one', timestamp: NOW },
  { id: 'm2', conversationId: 'c', content: 'two', timestamp: NOW + 1 },
])
const sealed = { exportedByEncrypted: sealOwner(PACKAGE_SEAL_TEXT, alice, NOW) }
/** The older way of protecting a package: a plain zip whose texts are passphrase AES. */
const passphrase = (text: string, pw: string) => CryptoJS.AES.encrypt(text, pw).toString()

type Outcome = { asks: boolean; owner?: string | null; imported?: number; failure?: string }

/** What the import page meets, in its order: inspection, the owner check as alice, the import. */
async function importAsAlice(zip: Blob, password?: string): Promise<Outcome> {
  let inspected
  try {
    inspected = await inspectExportPackage(zip, password)
  } catch (e) {
    return { asks: false, failure: JSON.stringify(importErrorText((e as Error).message)) }
  }
  if (inspected.needsPassword) return { asks: true }
  const owner = ownerProblem(inspected.manifest as ExportManifest, alice.userId)
  if (owner) return { asks: false, owner }
  try {
    const target = cache()
    const r = await importExportPackage(zip, target, { password: inspected.manifest?.encrypted ? password : undefined })
    return { asks: false, owner: null, imported: r.messageCount }
  } catch (e) {
    return { asks: false, owner: null, failure: JSON.stringify(importErrorText((e as Error).message)) }
  }
}

const invalid = JSON.stringify({ key: 'importData.invalidFile' })
const wrong = JSON.stringify({ key: 'importData.wrongPassword' })

describe('package round trips as the import page meets them', () => {
  it.each<[string, () => Promise<Blob>, string | undefined, Outcome]>([
    ['a plain package', () => zipOf({ 'messages/c.json': twoMessages, 'manifest.json': oneConversation(sealed) }), undefined, { asks: false, owner: null, imported: 2 }],
    ['an AES package without its password', () => zipOf({ 'messages/c.json': twoMessages, 'manifest.json': oneConversation(sealed, { encrypted: true }) }, 'pw'), undefined, { asks: true }],
    ['an AES package with its password', () => zipOf({ 'messages/c.json': twoMessages, 'manifest.json': oneConversation(sealed, { encrypted: true }) }, 'pw'), 'pw', { asks: false, owner: null, imported: 2 }],
    ['an AES package with a wrong password', () => zipOf({ 'messages/c.json': twoMessages, 'manifest.json': oneConversation(sealed, { encrypted: true }) }, 'pw'), 'nope', { asks: false, failure: wrong }],
    ['version 2', () => zipOf({ 'manifest.json': JSON.stringify({ version: 2, conversations: [] }) }), undefined, { asks: false, failure: JSON.stringify({ text: 'Unsupported export version: 2' }) }],
    ['another account\'s package', () => zipOf({ 'messages/c.json': twoMessages, 'manifest.json': oneConversation({ exportedByEncrypted: sealOwner(PACKAGE_SEAL_TEXT, bob, NOW) }) }), undefined, { asks: false, owner: 'importData.exportOwnerMismatch' }],
    ['a legacy plain exportedBy', () => zipOf({ 'messages/c.json': twoMessages, 'manifest.json': oneConversation({ exportedBy: alice }) }), undefined, { asks: false, owner: 'importData.legacyOwnerNotSupported' }],
    ['no owner', () => zipOf({ 'messages/c.json': twoMessages, 'manifest.json': oneConversation({}) }), undefined, { asks: false, owner: 'importData.missingExportOwner' }],
    ['a corrupt zip', async () => new Blob([(await zipOf({ 'manifest.json': oneConversation(sealed) })).slice(0, 40)]), undefined, { asks: false, failure: invalid }],
    ['a text file', async () => new Blob(['just text']), undefined, { asks: false, failure: invalid }],
    // A plain zip never asks: a manifest that is only ciphertext reads as an invalid file.
    ['a plain zip whose manifest is passphrase ciphertext', () => zipOf({ 'manifest.json': passphrase(oneConversation(sealed), 'pw') }), 'pw', { asks: false, failure: invalid }],
  ])('%s', async (_what, make, password, outcome) => {
    expect(await importAsAlice(await make(), password)).toEqual(outcome)
  })

  it('the older plain zip with passphrase texts imports with its password only', async () => {
    const zip = await zipOf({ 'messages/c.json': passphrase(twoMessages, 'pw'), 'manifest.json': passphrase(oneConversation(sealed, { encrypted: true }), 'pw') })
    expect((await entriesOf(zip)).some((e) => e.encrypted)).toBe(false)
    const target = cache()
    expect(await importExportPackage(zip, target, { password: 'pw' })).toEqual({ conversationCount: 1, messageCount: 2 })
    expect(target.got.c.map((m) => m.content)).toEqual(['one', 'two'])
    await expect(importExportPackage(zip, cache(), { password: 'nope' })).rejects.toThrow(ERR_WRONG_PASSWORD)
    await expect(importExportPackage(zip, cache())).rejects.toThrow('Invalid manifest format')
  })

  it('a passphrase message file under a plain manifest needs the password; a wrong one imports nothing', async () => {
    const zip = await zipOf({ 'messages/c.json': passphrase(twoMessages, 'pw'), 'manifest.json': oneConversation(sealed, { encrypted: true }) })
    expect(await importExportPackage(zip, cache(), { password: 'pw' })).toEqual({ conversationCount: 1, messageCount: 2 })
    const target = cache()
    await expect(importExportPackage(zip, target, { password: 'nope' })).rejects.toThrow(ERR_WRONG_PASSWORD)
    expect(target.got).toEqual({})
    expect(importErrorText(String(await importExportPackage(zip, cache()).catch((e: Error) => e.message)))).toEqual({ key: 'importData.invalidFile' })
  })
})
