#!/usr/bin/env node
// The throw-away key a test build trusts for application updates.
//
//   node e2e/shell/updater-test-key.mjs <build dir>
//
// Creates <build dir>/updater-test.pem (an Ed25519 private key, 0600) when it is missing, and
// prints the base64 of its minisign public-key file, the value of the CMake setting
// VELNOR_UPDATER_PUBKEY. devservice signs with the same file (--update-key); the key id is the
// first 8 bytes of the SHA-256 of the public key, as devservice derives it. The key never
// leaves the build folder and no release build uses it.
import { createHash, createPrivateKey, createPublicKey, generateKeyPairSync } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

export function keyFile(buildDir) {
  return join(buildDir, 'updater-test.pem')
}

export function ensureKey(buildDir) {
  const file = keyFile(buildDir)
  if (!existsSync(file)) {
    mkdirSync(buildDir, { recursive: true })
    const { privateKey } = generateKeyPairSync('ed25519')
    writeFileSync(file, privateKey.export({ type: 'pkcs8', format: 'pem' }), { mode: 0o600 })
  }
  return file
}

/** The minisign public-key file of a PEM private key, base64 of its text. */
export function minisignPublicKey(pem) {
  const raw = Buffer.from(createPublicKey(createPrivateKey(pem)).export({ format: 'jwk' }).x, 'base64url')
  const id = createHash('sha256').update(raw).digest().subarray(0, 8)
  const line = Buffer.concat([Buffer.from('Ed'), id, raw]).toString('base64')
  const hex = Buffer.from(id).reverse().toString('hex').toUpperCase()
  return Buffer.from(`untrusted comment: minisign public key ${hex}\n${line}\n`).toString('base64')
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2]
  if (!dir) {
    console.error('usage: updater-test-key.mjs <build dir>')
    process.exit(2)
  }
  process.stdout.write(minisignPublicKey(readFileSync(ensureKey(dir), 'utf8')))
}
