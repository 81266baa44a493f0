// The build drops a web/ module nobody uses an export of, and the load-time statements of one it
// treats as free of side effects: every module that acts at load must be found, or its start-up
// work silently goes missing.
import { describe, it, expect, beforeAll, afterAll } from 'vitest'
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
// @ts-expect-error a build script without type declarations
import { sideEffectModules, sideEffectsOf } from '../../scripts/side-effect-modules.mjs'

const FIXTURE: Record<string, string> = {
  'main.ts': "import './app/capture'\nimport { start } from './app/start'\nimport.meta.glob(['./*/setup.ts', '!./app/setup.ts'], { eager: true })\nstart()",
  'app/capture.ts': 'startCapture()',
  'app/start.ts': 'export const start = () => {}',
  'app/setup.ts': '',
  'chat/setup.ts': "import '@/chat/wiring'",
  'chat/wiring.ts': 'wire()',
  'chat/pages/Chat.vue': "<script setup lang=\"ts\">\nimport '../pinyin'\nimport Card from '../Card.vue'\nconst later = import.meta.glob('./*.vue')\n</script>",
  'chat/pinyin.ts': 'provide()',
  'chat/Card.vue': '<template><p /></template>',
  'chat/wiring.test.ts': "import './notKept'",
  'chat/notKept.ts': '',
  // Wires a service at load; found though only its exports are imported.
  'chat/services.ts': "import { provide } from './port'\nexport const a = 1\nprovide({\n  send: () => a,\n})",
  'chat/port.ts': 'export function provide(x: unknown) {\n  return x\n}',
  // Only declarations, CSS in a template literal and a comment at the start of lines.
  'chat/style.ts': "const CSS = `\n.panel{color:red}\n`\n/*\nregister()\n*/\nexport const css = () => CSS\nexport type T = {\n  a: string\n}",
}

describe('modules imported for their own sake', () => {
  let dir = ''
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), 'side-effects-'))
    for (const [path, text] of Object.entries(FIXTURE)) {
      mkdirSync(dirname(join(dir, path)), { recursive: true })
      writeFileSync(join(dir, path), text)
    }
  })
  afterAll(() => rmSync(dir, { recursive: true, force: true }))

  it('finds bare imports (relative, aliased, inside components), eager globs without their exclusions, scripts that act at load, and the entry', () => {
    const keep = [...(sideEffectModules(dir) as Set<string>)].map((f) => f.slice(dir.length + 1)).sort()
    expect(keep).toEqual(['app/capture.ts', 'chat/pinyin.ts', 'chat/services.ts', 'chat/setup.ts', 'chat/wiring.ts', 'main.ts'])
  })

  it('leaves every other source of web/ to the bundler’s judgement only when it is free of side effects', () => {
    const verdict = sideEffectsOf(dir, sideEffectModules(dir)) as (id: string) => boolean | undefined
    expect(verdict(join(dir, 'app/start.ts'))).toBe(false)
    expect(verdict(join(dir, 'chat/Card.vue'))).toBe(false)
    expect(verdict(join(dir, 'chat/wiring.ts'))).toBeUndefined()
    // A component's style block, packages and files outside web/ keep the default.
    expect(verdict(`${join(dir, 'chat/Card.vue')}?vue&type=style&index=0&lang.css`)).toBeUndefined()
    expect(verdict(join(dir, 'node_modules/pkg/index.ts'))).toBeUndefined()
    expect(verdict('/elsewhere/x.ts')).toBeUndefined()
  })
})
