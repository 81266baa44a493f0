import { describe, it, expect, beforeAll, afterAll } from 'vitest'
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { planNamespaces } from './namespaceGraph'
import { readCatalogues, WEB_DIR } from './files'

// A small app: a frame with a lazy overlay and feature start-up hooks found by glob, a sign-in page,
// and pages that reach components through another feature's index, a dynamic import and a re-export.
const FIXTURE: Record<string, string> = {
  'main.ts': [
    "import App from './app/App.vue'",
    "import type { Only } from './types/onlyTypes'",
    "import.meta.glob(['./*/rootHooks.ts', '!./app/rootHooks.ts'], { eager: true })",
  ].join('\n'),
  'app/App.vue': [
    '<template><div>{{ t(\'common.ok\') }}</div></template>',
    '<script setup lang="ts">',
    "import { routes } from './routes'",
    "const CallOverlay = defineAsyncComponent(() => import('@/calls/Overlay.vue'))",
    '</script>',
  ].join('\n'),
  'app/routes.ts': "export const pages = import.meta.glob('../*/pages/*.vue')",
  'app/rootHooks.ts': "t('wallet.fromExcludedHook')",
  'calls/Overlay.vue': '<template><p>{{ $t(\'call.incoming\') }}</p></template>',
  'chat/rootHooks.ts': "translate('message.errors.gone', '')",
  'types/onlyTypes.ts': "export type Only = string\nt('faq.typesOnly')",
  'account/pages/Login.vue': "<template><Field :label=\"t('login.title')\" /></template>\n<script setup lang=\"ts\">\nimport Field from '@/ui/Field.vue'\n</script>",
  'ui/Field.vue': "<script setup lang=\"ts\">\nconst hint = t('password.hint')\n</script>",
  'chat/pages/Chat.vue': [
    "<template><h1>{{ t('chat.title') }}</h1></template>",
    '<script setup lang="ts">',
    "import { Card } from '../../contacts'",
    "const load = () => import('../components/Picker.vue')",
    '</script>',
  ].join('\n'),
  'chat/components/Picker.vue': '<template><p>{{ t(`groups.picker.${kind}`) }}</p></template>',
  'contacts/index.ts': "export { default as Card } from './components/Card.vue'",
  'contacts/components/Card.vue': "<template><p>{{ t('contacts.card.title') }} {{ t('common.ok') }}</p></template>",
  'chat/pages/Plain.vue': "<template><p>{{ t('common.ok') }}</p></template>",
  'wallet/pages/Wallet.vue': "<template><p>{{ td('wallet.title') }}</p></template>",
}
const NAMESPACES = new Set(['common', 'call', 'message', 'login', 'password', 'chat', 'contacts', 'groups', 'wallet', 'faq'])

describe('namespace plan', () => {
  let dir = ''
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), 'ns-plan-'))
    for (const [path, text] of Object.entries(FIXTURE)) {
      mkdirSync(dirname(join(dir, path)), { recursive: true })
      writeFileSync(join(dir, path), text)
    }
  })
  afterAll(() => rmSync(dir, { recursive: true, force: true }))

  it('makes the frame and the sign-in pages eager, what the frame loads later beside, and gives each other page what its modules use', () => {
    expect(planNamespaces(dir, NAMESPACES, ['account/pages/Login.vue'])).toEqual({
      // common: the root view; message: a start-up hook found by glob; login and password: the
      // sign-in page and a component it imports. Not wallet (hook excluded from the glob) and not
      // faq (a type-only import).
      eager: ['common', 'login', 'message', 'password'],
      // call: the root view's lazy overlay, loaded beside the first screen.
      beside: ['call'],
      pages: {
        // chat: its own; contacts: through the other feature's index re-export; groups: a dynamic
        // import with a key prefix. common is eager and left out; Plain.vue needs nothing more.
        'chat/pages/Chat.vue': ['chat', 'contacts', 'groups'],
        'wallet/pages/Wallet.vue': ['wallet'],
      },
    })
  })
})

// The frame takes a store from a feature's index.ts that also re-exports a component: only the
// store is in the frame's bundle, so only the store's texts are the frame's.
const BARREL_FIXTURE: Record<string, string> = {
  'main.ts': "import { useWallet, type Card } from './wallet'\nuseWallet()",
  'wallet/index.ts': [
    '// The wallet.',
    "export { useWallet } from './store'",
    "export { default as WalletCard } from './WalletCard.vue'",
    "export { default as Rules, type Card } from './rules/index'",
    "export * from './more'",
    "export type { Kind } from './kinds'",
  ].join('\n'),
  'wallet/store.ts': "export const useWallet = () => t('common.ok')",
  'wallet/WalletCard.vue': "<template><p>{{ t('wallet.title') }}</p></template>",
  'wallet/rules/index.ts': "export { default } from './Rules.vue'",
  'wallet/rules/Rules.vue': "<template><p>{{ t('faq.rules') }}</p></template>",
  'wallet/more.ts': "export const more = () => t('groups.more')",
  'wallet/kinds.ts': "export type Kind = string\nt('call.kind')",
  'chat/pages/Pay.vue': "<script setup lang=\"ts\">\nimport { WalletCard, Rules } from '@/wallet'\n</script>",
  'chat/pages/More.vue': "<script setup lang=\"ts\">\nimport { somethingElse } from '@/wallet'\n</script>",
}

describe('namespace plan through a feature’s index.ts', () => {
  let dir = ''
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), 'ns-barrel-'))
    for (const [path, text] of Object.entries(BARREL_FIXTURE)) {
      mkdirSync(dirname(join(dir, path)), { recursive: true })
      writeFileSync(join(dir, path), text)
    }
  })
  afterAll(() => rmSync(dir, { recursive: true, force: true }))

  it('follows only the re-exports a module imports, through nested indexes; a name it cannot place takes the star re-exports', () => {
    expect(planNamespaces(dir, NAMESPACES, [])).toEqual({
      eager: ['common'],
      beside: [],
      pages: { 'chat/pages/Pay.vue': ['faq', 'wallet'], 'chat/pages/More.vue': ['groups'] },
    })
  })
})

describe('namespace plan of this app', () => {
  const { zh } = readCatalogues()
  const plan = planNamespaces(WEB_DIR, new Set(Object.keys(zh)))

  it('loads the sign-in texts and the shared texts with the entry', () => {
    expect(plan.eager).toEqual(expect.arrayContaining(['common', 'login', 'loginVerification', 'password']))
  })

  it('loads beside the first screen no eager namespace', () => {
    expect(plan.beside.filter((n) => plan.eager.includes(n))).toEqual([])
  })

  it('never lists an eager namespace for a page, nor a namespace the catalogues lack', () => {
    for (const [page, list] of Object.entries(plan.pages)) {
      expect(list.filter((n) => plan.eager.includes(n)), page).toEqual([])
      expect(list.filter((n) => !(n in zh)), page).toEqual([])
    }
  })
})
