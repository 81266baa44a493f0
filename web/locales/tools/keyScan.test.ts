import { describe, it, expect } from 'vitest'
import { ZH_ONLY_KEYS } from './catalogueRules'
import { readCatalogues, webSources } from './files'
import { checkUses, scanSource } from './keyScan'

describe('keys the web sources use', () => {
  // Reads and tokenises every source under web/ (a fraction of a second on an idle machine); a
  // busy machine may stretch that well past the default limit, which says nothing about the keys.
  it('exist in both catalogues (zh-CN only for the zh-CN-only keys)', { timeout: 60_000 }, () => {
    const { zh, en } = readCatalogues()
    const namespaces = new Set([...Object.keys(zh), ...Object.keys(en)])
    const uses = webSources().flatMap(({ file, text }) => scanSource(file, text, namespaces))
    expect(checkUses(uses, zh, en, ZH_ONLY_KEYS)).toEqual([])
  })
})

describe('key scanner on a planted fixture', () => {
  const zh = {
    common: { ok: '好', cancel: '取消', aria: { reset: '重置' } },
    chat: { system: { joined: '加入', left: '离开' }, toast: { copied: '已复制' } },
    approvals: { dashboardLabel: '审批看板' },
    password: { errWeak: '太弱', placeholderStrong: '强', onlyZh: '仅中文' },
  }
  const en = {
    common: { ok: 'OK', cancel: 'Cancel', aria: { reset: 'Reset' } },
    chat: { system: { joined: 'joined', left: 'left' }, toast: { copied: 'Copied' } },
    approvals: {},
    password: { errWeak: 'Too weak', placeholderStrong: 'Strong' },
  }
  const namespaces = new Set(Object.keys(zh))
  const check = (file: string, text: string) => checkUses(scanSource(file, text, namespaces), zh, en, ZH_ONLY_KEYS)

  it('reports a missing key with its file and line, in a script and in a template', () => {
    const vue = [
      '<template>', //                                           1
      "  <VeButton :label=\"t('common.ok')\" />", //              2
      "  <p>{{ $t('common.missing') }}</p>", //                    3
      "  <p :title=\"t(`chat.nothere.${kind}`)\">x</p>", //       4
      '</template>', //                                          5
      '<script setup lang="ts">', //                             6
      "const { t } = useI18n()", //                              7
      "const label = t('common.cancel')", //                     8
      "toast(t('chat.toast.gone'))", //                          9
      '</script>', //                                            10
    ].join('\n')
    expect(check('web/x/Fixture.vue', vue)).toEqual([
      'web/x/Fixture.vue:3: $t "common.missing" missing in zh-CN and en-US',
      'web/x/Fixture.vue:4: t prefix "chat.nothere." (no such group) missing in zh-CN and en-US',
      'web/x/Fixture.vue:9: t "chat.toast.gone" missing in zh-CN and en-US',
    ])
  })

  // Each row: a source and the findings it must give, in order (each named by a part of its text).
  it.each([
    ['a literal key', "t('common.ok')", []],
    ['a zh-CN-only key', "t('approvals.dashboardLabel')", []],
    ['a key missing in en-US only', "i18n.global.t('password.onlyZh')", ['t "password.onlyZh" missing in en-US']],
    ['a group used as a text', "t('common.aria')", ['common.aria']],
    ['tm may name a group', "tm('common.aria')", []],
    ['a template prefix', 't(`chat.system.${action}`)', []],
    ['a concatenated prefix', "t('chat.system.' + action)", []],
    ['a concatenated prefix that is no group', "t('chat.sys.' + action)", ['prefix "chat.sys."']],
    ['a template prefix ending mid-segment', 't(`chat.toast.cop${x}`)', []],
    ['both branches of a choice', "t(dark ? 'common.ok' : 'common.nope')", ['"common.nope"']],
    ['a fallback helper', "tf('common.nope', '默认')", ['tf "common.nope"']],
    ['the request helper', "translate('common.nope', 'x')", ['translate "common.nope"']],
    ['the deciphering translator', "td('common.nope')", ['td "common.nope"']],
    ['parameters are not keys', "t('common.ok', { next: 'common.nope' })", []],
    ['a key in a key property', "return { key: 'password.errNope', params }", ['key: "password.errNope"']],
    ['a key in a …Key property', "push({ labelKey: 'password.errNope' })", ['labelKey: "password.errNope"']],
    ['keys in a …KEYS table', "const PLACEHOLDER_KEYS = {\n  strong: 'password.placeholderStrong',\n  mixed: 'password.placeholderNope',\n}", ['PLACEHOLDER_KEYS "password.placeholderNope"']],
    ['a key-taking helper', "verificationErrorText(msg, tr, 'password.errWeak', 'password.errNope')", ['verificationErrorText "password.errNope"']],
    ['an event name is no key', "socket.on('chat.message.read', handler); emit('password.changed')", []],
    ['a key in a comment', "// t('common.nope')\n/* t('common.nope2') */ t('common.ok')", []],
    ['a call inside a string', "const s = \"t('common.nope')\"", []],
    ['a regex with a quote does not derail the scan', "const re = /['\"]/g\nt('common.nope')", ['t "common.nope"']],
    ['a function declaration is no call', 'function t(key: string) {}', []],
    ['a variable key is not checked', 't(key); t(`${ns}.title`)', []],
  ])('%s', (_name, source, expected) => {
    const problems = check('web/x/f.ts', source)
    expect(problems.length, problems.join('\n')).toBe(expected.length)
    expected.forEach((part, i) => expect(problems[i]).toContain(part))
  })

  it('reports the line of a key far into a file', () => {
    const source = `${'\n'.repeat(41)}const a = 1\nconst b = t(\n  'common.nope',\n)`
    expect(check('web/x/long.ts', source)).toEqual(['web/x/long.ts:44: t "common.nope" missing in zh-CN and en-US'])
  })
})
