import { describe, it, expect, beforeAll, afterAll } from 'vitest'
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { catalogueSplit } from './vitePlugin'

// The frame uses `common`, a page uses `wallet`: each locale's start-up chunk gets common, the entry none.
const FIXTURE: Record<string, string> = {
  'main.ts': "t('common.ok')",
  'wallet/pages/Wallet.vue': "<template><p>{{ t('wallet.title') }}</p></template>",
  'locales/zh-CN/common.json': '{"ok":"好"}',
  'locales/en-US/common.json': '{"ok":"OK"}',
  'locales/zh-CN/wallet.json': '{"title":"钱包"}',
  'locales/en-US/wallet.json': '{"title":"Wallet"}',
}

describe('catalogue split', () => {
  let dir = ''
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), 'catalogue-split-'))
    for (const [path, text] of Object.entries(FIXTURE)) {
      mkdirSync(dirname(join(dir, path)), { recursive: true })
      writeFileSync(join(dir, path), text)
    }
  })
  afterAll(() => rmSync(dir, { recursive: true, force: true }))

  const load = (opts: { allEager?: boolean }, id: string): string => {
    const plugin = catalogueSplit({ webDir: dir, ...opts })
    const resolved = (plugin.resolveId as (id: string) => string | null)(id)
    return String((plugin.load as (id: string) => string | null)(resolved!))
  }
  const jsonImports = (code: string) => [...code.matchAll(/locales\/([^/]+)\/(\w+)\.json/g)].map((m) => `${m[1]}/${m[2]}`)

  it('puts each locale’s eager namespaces in a chunk of its own and none in the entry', () => {
    const main = load({}, 'virtual:catalogues')
    expect(jsonImports(main)).toEqual([])
    expect(main).toContain('"zh-CN": () => import("virtual:catalogue-locale/zh-CN")')
    expect(main).toContain('"en-US": () => import("virtual:catalogue-locale/en-US")')
    expect(jsonImports(load({}, 'virtual:catalogue-locale/zh-CN'))).toEqual(['zh-CN/common'])
    expect(main).toContain('"wallet": () => import("virtual:catalogue/wallet")')
    expect(jsonImports(load({}, 'virtual:catalogue-locale/en-US'))).toEqual(['en-US/common'])
    expect(jsonImports(load({}, 'virtual:catalogue/wallet'))).toEqual(['zh-CN/wallet', 'en-US/wallet'])
  })

  it('carries every namespace of every locale in the entry for the unit tests', () => {
    const main = load({ allEager: true }, 'virtual:catalogues')
    expect(jsonImports(main).sort()).toEqual(['en-US/common', 'en-US/wallet', 'zh-CN/common', 'zh-CN/wallet'])
    expect(main).toContain('export const eagerLocales = {  }')
  })
})
