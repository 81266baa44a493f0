// @vitest-environment node
// The import-boundary check itself (npm run check:boundaries) on small planted trees: a clean
// one passes, and each kind of break fails naming the rule and the offending import.
import { spawnSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, describe, expect, it } from 'vitest'

const repo = fileURLToPath(new URL('..', import.meta.url))
const bin = join(repo, 'node_modules/dependency-cruiser/bin/dependency-cruise.mjs')
const config = join(repo, '.dependency-cruiser.cjs')

const CLEAN: Record<string, string> = {
  'web/main.ts': "import './app/App'\n",
  'web/app/App.ts': "import { useThing } from '@/thing'\nimport { Button } from '@/ui/Button'\nexport const App = [useThing, Button]\n",
  'web/thing/index.ts': "export { useThing } from './thingStore'\n",
  'web/thing/thingStore.ts': "import { request } from '@/core/request'\nimport type { User } from '@/models/user'\nexport const useThing = (u?: User) => request(u)\n",
  'web/thing/setup.ts': "import { onPhase } from '@/core/lifecycle'\nimport { useThing } from './thingStore'\nonPhase(useThing)\n",
  'web/other/page.ts': "import { useThing } from '@/thing'\nexport const page = useThing\n",
  'web/core/request.ts': "import { host } from '@/platform/host'\nexport const request = (x?: unknown) => [host, x]\n",
  'web/core/lifecycle.ts': 'export const onPhase = (f: unknown) => f\n',
  'web/ui/Button.ts': "import { request } from '@/core/request'\nexport const Button = request\n",
  'web/models/user.ts': 'export interface User { id: string }\n',
  'web/platform/host.ts': 'export const host = 1\n',
}

const dirs: string[] = []
afterAll(() => dirs.forEach((d) => rmSync(d, { recursive: true, force: true })))

function check(extra: Record<string, string>) {
  const dir = mkdtempSync(join(tmpdir(), 'boundaries-'))
  dirs.push(dir)
  const tsconfig = { compilerOptions: { baseUrl: '.', paths: { '@/*': ['web/*'] }, moduleResolution: 'Bundler', module: 'ESNext' } }
  for (const [path, text] of Object.entries({ ...CLEAN, ...extra, 'tsconfig.json': JSON.stringify(tsconfig) })) {
    mkdirSync(dirname(join(dir, path)), { recursive: true })
    writeFileSync(join(dir, path), text)
  }
  const run = spawnSync(process.execPath, [bin, 'web', '--config', config, '--output-type', 'err-long'], { cwd: dir, encoding: 'utf8' })
  return { status: run.status, out: `${run.stdout}${run.stderr}` }
}

// Each run starts the checker afresh (a few seconds).
describe('import-boundary check', { timeout: 60_000 }, () => {
  it('passes a tree that keeps the layers', () => {
    const r = check({})
    expect(r.out).toContain('no dependency violations found')
    expect(r.status).toBe(0)
  })

  // One planted tree with every kind of break: the run fails and names each offending import.
  const breaks: [string, Record<string, string>, string][] = [
    [
      'core importing a feature',
      { 'web/core/request.ts': "import { useThing } from '@/thing'\nexport const request = (x?: unknown) => [useThing, x]\n" },
      'core-imports-no-feature: web/core/request.ts → web/thing/index.ts',
    ],
    ['the kit importing a feature', { 'web/ui/Button.ts': "import { useThing } from '@/thing'\nexport const Button = useThing\n" }, 'ui-imports-only-core: web/ui/Button.ts → web/thing/index.ts'],
    ['the kit importing the frame', { 'web/ui/Menu.ts': "import { App } from '@/app/App'\nexport const Menu = App\n" }, 'ui-imports-only-core: web/ui/Menu.ts → web/app/App.ts'],
    ['a model importing a feature', { 'web/models/user.ts': "import '@/thing'\nexport interface User { id: string }\n" }, 'models-and-platform-stay-below: web/models/user.ts → web/thing/index.ts'],
    [
      "a feature reaching past another's index",
      { 'web/other/page.ts': "import { useThing } from '@/thing/thingStore'\nexport const page = useThing\n" },
      'features-meet-through-index: web/other/page.ts → web/thing/thingStore.ts',
    ],
    ['a feature importing the frame', { 'web/other/menu.ts': "import { App } from '@/app/App'\nexport const menu = App\n" }, 'only-the-entry-imports-app: web/other/menu.ts → web/app/App.ts'],
  ]

  it('fails on each kind of break, naming the rule and the import', () => {
    const r = check(Object.assign({}, ...breaks.map(([, planted]) => planted)))
    expect(r.status).not.toBe(0)
    for (const [name, , line] of breaks) expect(r.out, name).toContain(line)
  })

  it('fails on an import circle inside one folder, listing its steps', () => {
    const r = check({
      'web/thing/thingStore.ts': "import { helper } from './helper'\nexport const useThing = () => helper\n",
      'web/thing/helper.ts': "import { useThing } from './thingStore'\nexport const helper = () => useThing\n",
    })
    expect(r.status).not.toBe(0)
    expect(r.out).toMatch(/no-circular: web\/thing\/(thingStore|helper)\.ts →/)
    expect(r.out).toContain('web/thing/helper.ts')
  })
})
