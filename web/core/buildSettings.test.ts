// @vitest-environment node
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { loadConfigFromFile, loadEnv } from 'vite'
import { buildSettings } from './buildSettings'

// What reaches `import.meta.env` in a build is what Vite's own loader lets through the
// configured prefixes; the settings are read here through that same loader and config.
describe('build settings reach the web build', () => {
  const saved = { ...process.env }
  let envPrefix: string[]
  let emptyEnvDir: string

  beforeAll(async () => {
    const configFile = fileURLToPath(new URL('../../vite.config.ts', import.meta.url))
    const loaded = await loadConfigFromFile({ command: 'build', mode: 'production' }, configFile)
    envPrefix = ([] as string[]).concat(loaded?.config.envPrefix ?? [])
    expect(envPrefix.length).toBeGreaterThan(0)
    emptyEnvDir = mkdtempSync(join(tmpdir(), 'velnor-env-'))
  })
  afterAll(() => {
    process.env = saved
    if (emptyEnvDir) rmSync(emptyEnvDir, { recursive: true, force: true })
  })

  it.each(Object.keys(buildSettings))('%s set in the build environment is embedded', (key) => {
    process.env[key] = `value-of-${key}`
    try {
      expect(loadEnv('production', emptyEnvDir, envPrefix)[key]).toBe(`value-of-${key}`)
    } finally {
      delete process.env[key]
    }
  })

  it('embeds nothing else of the build environment', () => {
    process.env.VELNOR_UPDATER_PUBKEY = 'secret-ish'
    process.env.S3_SECRET_ACCESS_KEY = 'secret'
    try {
      const env = loadEnv('production', emptyEnvDir, envPrefix)
      expect(env.VELNOR_UPDATER_PUBKEY).toBeUndefined()
      expect(env.S3_SECRET_ACCESS_KEY).toBeUndefined()
    } finally {
      delete process.env.VELNOR_UPDATER_PUBKEY
      delete process.env.S3_SECRET_ACCESS_KEY
    }
  })
})
