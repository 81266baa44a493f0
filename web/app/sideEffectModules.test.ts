// The build drops a web/ module nobody uses an export of, unless something imports it for its own
// sake: those modules must all be found, or their start-up work silently goes missing.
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

  it('finds bare imports (relative, aliased, inside components), eager globs without their exclusions, and the entry', () => {
    const keep = [...(sideEffectModules(dir) as Set<string>)].map((f) => f.slice(dir.length + 1)).sort()
    expect(keep).toEqual(['app/capture.ts', 'chat/pinyin.ts', 'chat/setup.ts', 'chat/wiring.ts', 'main.ts'])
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
