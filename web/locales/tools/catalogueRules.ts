// Rules every catalogue pair must keep, as pure functions over the two trees so the tests can run
// them on the real files and on small planted trees alike. Every finding names the key path.
import { createParser } from '@intlify/message-compiler'

export type Tree = Record<string, unknown>

/** Keys the English catalogue leaves out on purpose: English screens show the Chinese text. */
export const ZH_ONLY_KEYS: readonly string[] = [
  'approvals.dashboardLabel',
  'enterprise.settings.toast.cancelTransferFailed',
  'enterprise.transfer.unverifiedCannotSelect',
]

/** Texts read raw and split at "|" by their page, never through the message compiler's plural rule. */
const PIPE_LISTS = ['settings.searchKeywords.']

/** Brand placeholders the catalogue set-up substitutes before registration. */
export const BRAND_PLACEHOLDERS = ['__APP_NAME__', '__APP_NAME_ZH__', '__APP_NAME_FULL__', '__SUPPORT_EMAIL__', '__HOMEPAGE__']

const ENCIPHERED_MARKER = 'U2FsdGVkX1'

// AST node types of @intlify/message-compiler (its NodeTypes is a const enum, not importable here).
const NODE = { plural: 1, message: 2, named: 4, list: 5, linked: 6, literal: 9 } as const

export type Leaf = string | string[]

/** Every leaf of a tree by dotted path; a leaf is a text or a list. Other values are kept for the type check. */
export function leaves(tree: unknown, prefix = ''): Map<string, unknown> {
  const out = new Map<string, unknown>()
  const walk = (node: unknown, path: string) => {
    if (node && typeof node === 'object' && !Array.isArray(node)) {
      const entries = Object.entries(node as Tree)
      if (entries.length === 0 && path) out.set(path, node)
      for (const [k, v] of entries) walk(v, path ? `${path}.${k}` : k)
    } else {
      out.set(path, node)
    }
  }
  walk(tree, prefix)
  return out
}

export interface ParsedText {
  errors: string[]
  placeholders: Set<string>
}

/** Parses one text as vue-i18n compiles it; reports compile errors and the syntax the catalogues do not use. */
export function parseText(text: string, allowPipes = false): ParsedText {
  const errors: string[] = []
  const placeholders = new Set<string>()
  const parser = createParser({ onError: (e) => errors.push(e.message) })
  const ast = parser.parse(text) as unknown as { body: AstNode }
  const visit = (node: AstNode | undefined) => {
    if (!node || typeof node !== 'object') return
    switch (node.type) {
      case NODE.plural:
        if (!allowPipes) errors.push('"|" makes this a plural message; write {\'|\'} for a plain bar')
        break
      case NODE.named:
        placeholders.add(String(node.key))
        break
      case NODE.list:
        errors.push(`positional placeholder {${node.index}}: parameters are passed by name`)
        break
      case NODE.linked:
        errors.push('"@" starts a linked message; write {\'@\'} for a plain at sign')
        return
    }
    for (const child of [...(node.cases ?? []), ...(node.items ?? [])]) visit(child)
  }
  visit(ast.body)
  for (const m of text.matchAll(/__[A-Z][A-Z_]*?__/g)) {
    if (!BRAND_PLACEHOLDERS.includes(m[0])) errors.push(`unknown brand placeholder ${m[0]}`)
  }
  return { errors: [...new Set(errors)], placeholders }
}

interface AstNode {
  type: number
  key?: unknown
  index?: number
  cases?: AstNode[]
  items?: AstNode[]
}

const isEnciphered = (v: string) => v.startsWith(ENCIPHERED_MARKER)
const fmt = (set: Set<string>) => [...set].sort().map((p) => `{${p}}`).join(' ') || 'none'

/** Same keys in both trees (except the zh-CN-only ones), and a list is a list of the same length in both. */
export function compareKeys(zh: Tree, en: Tree): string[] {
  const problems: string[] = []
  const z = leaves(zh)
  const e = leaves(en)
  // A namespace one side lacks altogether is one finding, not one per key.
  const nsOf = (path: string) => path.split('.')[0]
  for (const ns of Object.keys(zh)) if (!(ns in en)) problems.push(`${ns}: namespace missing in en-US`)
  for (const ns of Object.keys(en)) if (!(ns in zh)) problems.push(`${ns}: namespace missing in zh-CN`)
  for (const path of z.keys()) {
    if (e.has(path) || ZH_ONLY_KEYS.includes(path) || !(nsOf(path) in en)) continue
    problems.push(`${path}: missing in en-US`)
  }
  for (const path of e.keys()) {
    if (z.has(path) || !(nsOf(path) in zh)) continue
    problems.push(`${path}: missing in zh-CN`)
  }
  for (const path of ZH_ONLY_KEYS) {
    if (e.has(path)) problems.push(`${path}: must stay out of en-US (English screens show the Chinese text)`)
  }
  for (const [path, zv] of z) {
    if (!e.has(path)) continue
    const ev = e.get(path)
    if (Array.isArray(zv) !== Array.isArray(ev)) problems.push(`${path}: a list in ${Array.isArray(zv) ? 'zh-CN' : 'en-US'} only`)
    else if (Array.isArray(zv) && Array.isArray(ev) && zv.length !== ev.length)
      problems.push(`${path}: list of ${zv.length} in zh-CN, ${ev.length} in en-US`)
  }
  return problems
}

/** Each text: a non-empty string that compiles; the same placeholders in both languages. */
export function checkTexts(zh: Tree, en: Tree): string[] {
  const problems: string[] = []
  const z = leaves(zh)
  const e = leaves(en)
  const texts = (value: unknown): unknown[] => (Array.isArray(value) ? value : [value])
  const pathOf = (path: string, value: unknown, i: number) => (Array.isArray(value) ? `${path}[${i}]` : path)

  const parsed = new Map<string, ParsedText | null>()
  for (const [locale, tree] of [['zh-CN', z], ['en-US', e]] as const) {
    for (const [path, value] of tree) {
      if (value && typeof value === 'object' && !Array.isArray(value)) {
        problems.push(`${path} (${locale}): empty group`)
        continue
      }
      if (Array.isArray(value) && value.length === 0) problems.push(`${path} (${locale}): empty list`)
      texts(value).forEach((text, i) => {
        const where = `${pathOf(path, value, i)} (${locale})`
        if (typeof text !== 'string') {
          problems.push(`${where}: not a text (${text === null ? 'null' : typeof text})`)
          return
        }
        if (!text.trim()) {
          problems.push(`${where}: empty text`)
          return
        }
        if (isEnciphered(text)) {
          parsed.set(`${locale}\u0000${pathOf(path, value, i)}`, null)
          return
        }
        const result = parseText(text, PIPE_LISTS.some((p) => path.startsWith(p)))
        for (const err of result.errors) problems.push(`${where}: ${err}: ${JSON.stringify(text)}`)
        parsed.set(`${locale}\u0000${pathOf(path, value, i)}`, result)
      })
    }
  }

  for (const [path, zv] of z) {
    if (!e.has(path)) continue
    const ev = e.get(path)
    const n = Math.min(texts(zv).length, texts(ev).length)
    for (let i = 0; i < n; i++) {
      const p = pathOf(path, zv, i)
      const zp = parsed.get(`zh-CN\u0000${p}`)
      const ep = parsed.get(`en-US\u0000${pathOf(path, ev, i)}`)
      if (!zp || !ep) continue
      const onlyEn = [...ep.placeholders].filter((x) => !zp.placeholders.has(x))
      const onlyZh = [...zp.placeholders].filter((x) => !ep.placeholders.has(x))
      if (onlyEn.length || onlyZh.length)
        problems.push(`${p}: placeholders differ: zh-CN ${fmt(zp.placeholders)}, en-US ${fmt(ep.placeholders)}`)
    }
  }
  return problems
}
