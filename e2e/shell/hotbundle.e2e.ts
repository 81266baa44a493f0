/**
 * The real shell under Xvfb: a bundle built here is downloaded into the folder the shell names,
 * activated through the bridge, and after a restart the window runs it from the hotbundle scheme.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { createHash } from 'node:crypto'
import { mkdtempSync, rmSync, writeFileSync, existsSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { ZipWriter, Uint8ArrayWriter, TextReader } from '@zip.js/zip.js'
import { startShell, type Shell } from '../support/webdriver'

// Free text on purpose: spaces and non-ASCII must come back unchanged.
const VERSION = '9.9.9 e2e 热更新'
const MARKER = 'hot-bundle-e2e-marker'

async function makeBundle(): Promise<Uint8Array> {
  const zip = new ZipWriter(new Uint8ArrayWriter())
  await zip.add(
    'index.html',
    new TextReader(
      `<!doctype html><html><head><meta charset="utf-8"><title>${MARKER}</title>` +
        `<script type="module" src="/assets/entry.js"></script></head>` +
        `<body><div id="hb">${MARKER}</div></body></html>`,
    ),
  )
  // Windows-style separators in a name still land in their folders.
  await zip.add('assets\\entry.js', new TextReader(`document.documentElement.dataset.entry = 'ran'\n`))
  await zip.add('../outside.txt', new TextReader('must be skipped'))
  return zip.close()
}

type Answer = { ok: true; value: unknown } | { ok: false; error: string }

// One shell command through the page's bridge, resolved or rejected.
async function invoke(shell: Shell, cmd: string, args: Record<string, unknown> = {}): Promise<Answer> {
  const r = await shell.call<{ value: unknown }>('return { value: await invoke(arguments[0], arguments[1]) }', cmd, args)
  return r && typeof r === 'object' && 'error' in r ? { ok: false, error: r.error } : { ok: true, value: r?.value ?? null }
}

describe('hot bundle in the real shell', () => {
  // One cache folder across launches: the store must survive a restart.
  let cacheRoot: string
  let shell: Shell | undefined
  let bundle: Uint8Array

  beforeAll(async () => {
    cacheRoot = mkdtempSync(join(tmpdir(), 'velnor-e2e-hb-'))
    bundle = await makeBundle()
  })

  afterAll(async () => {
    await shell?.close()
    rmSync(cacheRoot, { recursive: true, force: true })
  })

  const launch = async () => {
    await shell?.close()
    shell = undefined
    shell = await startShell({ env: { VELNOR_CACHE_ROOT: cacheRoot } })
    return shell
  }
  const url = (s: Shell) => s.request<string>('GET', '/url')

  it('activates a downloaded bundle and reports its version', async () => {
    const s = await launch()
    expect(await url(s)).toMatch(/^velnor:/)
    expect(await invoke(s, 'get_bundle_info')).toEqual({ ok: true, value: null })

    const dir = await invoke(s, 'get_bundle_cache_dir')
    expect(dir).toEqual({ ok: true, value: join(cacheRoot, 'com.velnor.client', 'hot-bundle') })
    const store = join(cacheRoot, 'com.velnor.client', 'hot-bundle')
    expect(existsSync(store)).toBe(true)

    const zipPath = join(store, `bundle-${VERSION}.zip`)
    writeFileSync(zipPath, bundle)
    const checksum = createHash('sha256').update(bundle).digest('hex')

    const wrong = await invoke(s, 'activate_bundle', { zipPath, version: VERSION, checksum: '0'.repeat(64) })
    expect(wrong.ok).toBe(false)
    expect(wrong.ok === false && wrong.error).toContain(zipPath)
    expect(await invoke(s, 'get_bundle_info')).toEqual({ ok: true, value: null })

    const noVersion = await invoke(s, 'activate_bundle', { zipPath, checksum })
    expect(noVersion.ok === false && noVersion.error).toContain('version')

    expect(await invoke(s, 'activate_bundle', { zipPath, version: VERSION, checksum })).toEqual({
      ok: true,
      value: `Bundle ${VERSION} 已激活`,
    })
    expect(await invoke(s, 'get_bundle_info')).toEqual({ ok: true, value: VERSION })
    const active = join(store, 'active')
    expect(readFileSync(join(active, '.bundle-version'), 'utf8')).toBe(VERSION)
    expect(existsSync(join(active, 'assets', 'entry.js'))).toBe(true)
    expect(existsSync(join(store, 'outside.txt'))).toBe(false)
    // The running page stays on the embedded build until the next launch.
    expect(await url(s)).toMatch(/^velnor:/)
  })

  it('runs the active bundle through hotbundle after a restart', async () => {
    const s = await launch()
    expect(await url(s)).toBe('hotbundle://localhost/index.html')
    expect(await s.run<string>('return document.getElementById("hb")?.textContent ?? ""')).toBe(MARKER)
    // The module script only runs when it is served with a script type.
    expect(await s.until<boolean>('return document.documentElement.dataset.entry === "ran"')).toBe(true)
    expect(await invoke(s, 'get_bundle_info')).toEqual({ ok: true, value: VERSION })
  })

  it('returns to the embedded build after a rollback', async () => {
    let s = await launch()
    expect(await invoke(s, 'rollback_bundle')).toEqual({ ok: true, value: '已回退到内置 Bundle' })
    expect(await invoke(s, 'rollback_bundle')).toEqual({ ok: true, value: '已是内置 Bundle' })
    s = await launch()
    expect(await url(s)).toMatch(/^velnor:/)
    expect(await invoke(s, 'get_bundle_info')).toEqual({ ok: true, value: null })
  })
})
