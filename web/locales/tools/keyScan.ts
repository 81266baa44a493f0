// Static scan of catalogue keys in the web sources, so a key the code uses but the catalogues lack
// fails the tests with its file and line instead of showing its dotted path on screen.
//
// How it reads a source (a small tokeniser, not a full parser):
// - `.ts` files and `<script>` blocks of `.vue` files are tokenised as JavaScript (strings,
//   template literals, comments and regular expressions are told apart, so keys inside comments
//   are ignored). In a `.vue` template only the expressions are read: `{{ … }}` and the values of
//   bound attributes (`:x`, `@x`, `#x`, `v-…`).
// - A call of a translation function (TRANSLATION_CALLS, also as a method such as `i18n.global.t`)
//   gives the key(s) of its first argument:
//     'a.b.c' or `a.b.c`          the key itself;
//     `a.b.${x}` or 'a.b.' + x    the prefix up to its last dot, which must be a sub-tree;
//     cond ? 'a.b' : 'a.c'        every dotted literal of the argument.
//   `tm` may name a sub-tree as well as a text. `rt` is not scanned: it renders a message that
//   `tm` returned, and that key was checked at the `tm` call.
// - Keys handed around as data are found in key positions: the value of a property called `key`
//   or `…Key`, the initialiser of a binding called `…Key`, `…Keys` or `…KEYS`, and the arguments of
//   KEY_ARGUMENT_CALLS. There only dotted literals whose first segment is a catalogue namespace
//   count, since event names and storage keys look the same.
// Keys built with no static prefix (`t(key)`, `` t(`${ns}.title`) ``) cannot be checked here.

export const TRANSLATION_CALLS = ['t', '$t', 'td', 'te', 'tm', 'tf', 'tr', 'translate', 'rawMessage', 'translateDecrypted']
/** Helpers that take keys in other argument positions. */
export const KEY_ARGUMENT_CALLS = ['verificationErrorText']

export type UseMode = 'key' | 'prefix' | 'keyOrTree'

export interface KeyUse {
  file: string
  line: number
  key: string
  mode: UseMode
  via: string
}

type TokenType = 'ident' | 'str' | 'tpl' | 'punct' | 'other'
interface Token {
  type: TokenType
  value: string
  /** Offset in the whole file. */
  pos: number
  /** Template literals: true when the literal has `${…}` parts; value is then the part before the first. */
  dynamic?: boolean
  /** Bracket depth at the token (template substitutions count as one level). */
  depth: number
}

const REGEX_AFTER = new Set(['(', ',', '=', ':', '[', '!', '&', '|', '?', '{', '}', ';', '+', '-', '*', '%', '<', '>', '~', '^', '=>', '&&', '||', '??'])
const TWO_CHAR_PUNCT = new Set(['=>', '&&', '||', '??', '?.'])
const IDENT_START = /[A-Za-z_$\u0080-\uffff]/
// Sticky: each matches the rest of a token from lastIndex (possibly nothing).
const IDENT_REST = /[\w$\u0080-\uffff]*/y
const NUMBER_REST = /[\w.]*/y
const REGEX_AFTER_WORDS = new Set(['return', 'typeof', 'case', 'do', 'else', 'in', 'of', 'new', 'delete', 'void', 'throw', 'yield', 'await'])

/** Tokenises JavaScript/TypeScript source starting at `base` in the file. Comments are dropped. */
export function tokenize(src: string, base = 0): Token[] {
  const out: Token[] = []
  // Each entry: '(' '[' '{' or '${' (a template substitution waiting for its closing brace).
  const stack: string[] = []
  let i = 0
  const n = src.length
  const prevSignificant = () => out[out.length - 1]

  const readTemplateChunk = (): { text: string; opensExpr: boolean } => {
    const from = i
    while (i < n) {
      const c = src[i]
      if (c === '\\') {
        i += 2
      } else if (c === '`') {
        i++
        return { text: src.slice(from, i - 1), opensExpr: false }
      } else if (c === '$' && src[i + 1] === '{') {
        i += 2
        return { text: src.slice(from, i - 2), opensExpr: true }
      } else {
        i++
      }
    }
    return { text: src.slice(from, n), opensExpr: false }
  }

  while (i < n) {
    const c = src[i]
    if (c === ' ' || c === '\t' || c === '\n' || c === '\r') {
      i++
      continue
    }
    if (c === '/' && src[i + 1] === '/') {
      while (i < n && src[i] !== '\n') i++
      continue
    }
    if (c === '/' && src[i + 1] === '*') {
      const end = src.indexOf('*/', i + 2)
      i = end < 0 ? n : end + 2
      continue
    }
    const start = i
    if (c === "'" || c === '"') {
      i++
      let value = ''
      let from = i
      while (i < n && src[i] !== c && src[i] !== '\n') {
        if (src[i] === '\\') {
          value += src.slice(from, i) + (src[i + 1] ?? '')
          i += 2
          from = i
        } else i++
      }
      value += src.slice(from, Math.min(i, n))
      i++
      out.push({ type: 'str', value, pos: base + start, depth: stack.length })
      continue
    }
    if (c === '`') {
      i++
      const chunk = readTemplateChunk()
      out.push({ type: 'tpl', value: chunk.text, dynamic: chunk.opensExpr, pos: base + start, depth: stack.length })
      if (chunk.opensExpr) stack.push('${')
      continue
    }
    if (c === '}' && stack[stack.length - 1] === '${') {
      // End of a template substitution: read on to the next one or the closing backtick.
      stack.pop()
      i++
      const chunk = readTemplateChunk()
      if (chunk.opensExpr) stack.push('${')
      continue
    }
    if (IDENT_START.test(c)) {
      IDENT_REST.lastIndex = i + 1
      IDENT_REST.test(src)
      i = IDENT_REST.lastIndex
      out.push({ type: 'ident', value: src.slice(start, i), pos: base + start, depth: stack.length })
      continue
    }
    if (c >= '0' && c <= '9') {
      NUMBER_REST.lastIndex = i + 1
      NUMBER_REST.test(src)
      i = NUMBER_REST.lastIndex
      out.push({ type: 'other', value: src.slice(start, i), pos: base + start, depth: stack.length })
      continue
    }
    if (c === '/') {
      const prev = prevSignificant()
      const regexStart =
        !prev || (prev.type === 'punct' && REGEX_AFTER.has(prev.value)) || (prev.type === 'ident' && REGEX_AFTER_WORDS.has(prev.value))
      if (regexStart) {
        i++
        let inClass = false
        while (i < n && src[i] !== '\n') {
          if (src[i] === '\\') i += 2
          else if (src[i] === '[') (inClass = true), i++
          else if (src[i] === ']') (inClass = false), i++
          else if (src[i] === '/' && !inClass) break
          else i++
        }
        i++
        while (i < n && /[a-z]/.test(src[i])) i++
        out.push({ type: 'other', value: src.slice(start, i), pos: base + start, depth: stack.length })
        continue
      }
    }
    const two = src.slice(i, i + 2)
    if (TWO_CHAR_PUNCT.has(two)) {
      out.push({ type: 'punct', value: two, pos: base + start, depth: stack.length })
      i += 2
      continue
    }
    if (c === '(' || c === '[' || c === '{') {
      out.push({ type: 'punct', value: c, pos: base + start, depth: stack.length })
      stack.push(c)
      i++
      continue
    }
    if (c === ')' || c === ']' || c === '}') {
      if (stack.length) stack.pop()
      out.push({ type: 'punct', value: c, pos: base + start, depth: stack.length })
      i++
      continue
    }
    out.push({ type: 'punct', value: c, pos: base + start, depth: stack.length })
    i++
  }
  return out
}

/** The pieces of a file to tokenise: the whole of a `.ts` file; script blocks and template expressions of a `.vue` file. */
export function codeRegions(file: string, text: string): { offset: number; code: string }[] {
  if (!file.endsWith('.vue')) return [{ offset: 0, code: text }]
  const regions: { offset: number; code: string }[] = []
  const blank = (s: string) => s.replace(/[^\n]/g, ' ')
  let rest = text.replace(/<!--[\s\S]*?-->/g, blank)
  for (const m of rest.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)) {
    regions.push({ offset: m.index! + m[0].indexOf('>') + 1, code: m[1] })
  }
  rest = rest.replace(/<(script|style)\b[^>]*>[\s\S]*?<\/\1>/g, blank)
  const template = /<template\b[^>]*>([\s\S]*)<\/template>/.exec(rest)
  if (template) {
    const tOffset = template.index + template[0].indexOf('>') + 1
    const body = template[1]
    for (const m of body.matchAll(/\{\{([\s\S]*?)\}\}/g)) regions.push({ offset: tOffset + m.index! + 2, code: m[1] })
    for (const m of body.matchAll(/\s(?::|@|#|v-)[^\s=>"']*\s*=\s*(["'])([\s\S]*?)\1/g)) {
      const valueStart = m.index! + m[0].length - m[2].length - 1
      regions.push({ offset: tOffset + valueStart, code: m[2] })
    }
  }
  return regions
}

const DOTTED = /^[\p{L}\p{N}_$-]+(\.[\p{L}\p{N}_$-]+)+$/u
const DOTTED_PREFIX = /^[\p{L}\p{N}_$-]+(\.[\p{L}\p{N}_$-]+)*\.[\p{L}\p{N}_$-]*$/u

/** The prefix up to (without) the last dot of a static head, or null when the head has no dot. */
const prefixOf = (head: string): string | null => {
  const dot = head.lastIndexOf('.')
  if (dot <= 0 || !DOTTED_PREFIX.test(head)) return null
  return head.slice(0, dot)
}

/** The argument token ranges of the call whose '(' is at index `open`: [start, end) per argument. */
function callArguments(tokens: Token[], open: number): [number, number][] {
  const depth = tokens[open].depth + 1
  const args: [number, number][] = []
  let start = open + 1
  let i = open + 1
  for (; i < tokens.length; i++) {
    const tk = tokens[i]
    if (tk.type === 'punct' && tk.depth === depth - 1 && tk.value === ')') break
    if (tk.type === 'punct' && tk.depth === depth && tk.value === ',') {
      args.push([start, i])
      start = i + 1
    }
  }
  if (i > start) args.push([start, i])
  return args
}

/** Keys named by one argument's tokens (see the header for the forms). */
function keysOfArgument(tokens: Token[], [from, to]: [number, number], exact: boolean): { key: string; prefix: boolean }[] {
  if (from >= to) return []
  let base = Infinity
  for (let i = from; i < to; i++) base = Math.min(base, tokens[i].depth)
  const only = to - from === 1 ? tokens[from] : null
  if (exact && only && only.type === 'str') return only.value ? [{ key: only.value, prefix: false }] : []
  const found: { key: string; prefix: boolean }[] = []
  for (let i = from; i < to; i++) {
    const tk = tokens[i]
    if (tk.depth !== base) continue
    if (tk.type === 'tpl') {
      if (!tk.dynamic) {
        if ((exact && only) || DOTTED.test(tk.value)) found.push({ key: tk.value, prefix: false })
      } else {
        const p = prefixOf(tk.value)
        if (p) found.push({ key: p, prefix: true })
      }
    } else if (tk.type === 'str') {
      const next = tokens[i + 1]
      if (next && next.type === 'punct' && next.value === '+' && i + 1 < to) {
        const p = prefixOf(tk.value)
        if (p) found.push({ key: p, prefix: true })
      } else if (DOTTED.test(tk.value)) {
        const prev = tokens[i - 1]
        // The right-hand side of a concatenation is a suffix, not a key.
        if (!(prev && prev.type === 'punct' && prev.value === '+' && i - 1 >= from)) found.push({ key: tk.value, prefix: false })
      }
    }
  }
  return found
}

function lineAt(lineStarts: number[], pos: number): number {
  let lo = 0
  let hi = lineStarts.length - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (lineStarts[mid] <= pos) lo = mid
    else hi = mid - 1
  }
  return lo + 1
}

const STATEMENT_WORDS = new Set(['const', 'let', 'var', 'function', 'export', 'import', 'return', 'if', 'for', 'while', 'class', 'type', 'interface'])

/** Every key use in one source file. `namespaces` filters the literals found in key positions. */
export function scanSource(file: string, text: string, namespaces: ReadonlySet<string>): KeyUse[] {
  const lineStarts = [0]
  for (let i = 0; i < text.length; i++) if (text[i] === '\n') lineStarts.push(i + 1)
  const uses: KeyUse[] = []
  const add = (pos: number, key: string, mode: UseMode, via: string) => uses.push({ file, line: lineAt(lineStarts, pos), key, mode, via })
  const inNamespace = (key: string) => DOTTED.test(key) && namespaces.has(key.split('.')[0])

  for (const region of codeRegions(file, text)) {
    const tokens = tokenize(region.code, region.offset)
    for (let i = 0; i < tokens.length; i++) {
      const tk = tokens[i]
      const next = tokens[i + 1]
      const prev = tokens[i - 1]
      if (tk.type === 'ident' && next?.type === 'punct' && next.value === '(') {
        const declared = prev?.type === 'ident' && prev.value === 'function'
        if (TRANSLATION_CALLS.includes(tk.value) && !declared) {
          const [first] = callArguments(tokens, i + 1)
          if (!first) continue
          for (const k of keysOfArgument(tokens, first, true)) {
            const mode: UseMode = k.prefix ? 'prefix' : tk.value === 'tm' ? 'keyOrTree' : 'key'
            add(tokens[first[0]].pos, k.key, mode, tk.value)
          }
        } else if (KEY_ARGUMENT_CALLS.includes(tk.value) && !declared) {
          for (const arg of callArguments(tokens, i + 1)) {
            for (const k of keysOfArgument(tokens, arg, false)) {
              if (inNamespace(k.key)) add(tokens[arg[0]].pos, k.key, k.prefix ? 'prefix' : 'key', tk.value)
            }
          }
        }
        continue
      }
      // `key: 'a.b'` / `titleKey: 'a.b'`
      if (tk.type === 'str' && prev?.type === 'punct' && prev.value === ':') {
        const name = tokens[i - 2]
        const before = tokens[i - 3]
        const isProperty = before?.type === 'punct' && (before.value === '{' || before.value === ',')
        if (name?.type === 'ident' && isProperty && /^(key|\w*Key)$/.test(name.value) && inNamespace(tk.value)) {
          add(tk.pos, tk.value, 'key', `${name.value}:`)
        }
        continue
      }
      // const fooKey = 'a.b' / const LABEL_KEYS = { … }
      if (tk.type === 'ident' && /(Key|Keys|KEY|KEYS)$/.test(tk.value) && prev?.type === 'ident' && ['const', 'let', 'var'].includes(prev.value)) {
        let j = i + 1
        while (j < tokens.length && !(tokens[j].type === 'punct' && tokens[j].value === '=' && tokens[j].depth === tk.depth)) j++
        for (j = j + 1; j < tokens.length; j++) {
          const t2 = tokens[j]
          if (t2.depth < tk.depth || (t2.depth === tk.depth && ((t2.type === 'punct' && t2.value === ';') || (t2.type === 'ident' && STATEMENT_WORDS.has(t2.value))))) break
          if ((t2.type === 'str' || (t2.type === 'tpl' && !t2.dynamic)) && inNamespace(t2.value)) add(t2.pos, t2.value, 'key', tk.value)
        }
      }
    }
  }
  return uses.sort((a, b) => a.line - b.line)
}

function lookup(tree: Record<string, unknown>, path: string): unknown {
  let node: unknown = tree
  for (const part of path.split('.')) {
    if (!node || typeof node !== 'object' || Array.isArray(node)) return undefined
    node = (node as Record<string, unknown>)[part]
  }
  return node
}

const isText = (v: unknown) => typeof v === 'string' || Array.isArray(v)
const isTree = (v: unknown) => !!v && typeof v === 'object' && !Array.isArray(v)

/** Findings for uses whose key or prefix a catalogue lacks; `zhOnly` keys need zh-CN only. */
export function checkUses(uses: KeyUse[], zh: Record<string, unknown>, en: Record<string, unknown>, zhOnly: readonly string[]): string[] {
  const ok = (v: unknown, mode: UseMode) => (mode === 'key' ? isText(v) : mode === 'prefix' ? isTree(v) : isText(v) || isTree(v))
  const problems: string[] = []
  for (const u of uses) {
    const missing: string[] = []
    if (!ok(lookup(zh, u.key), u.mode)) missing.push('zh-CN')
    if (!ok(lookup(en, u.key), u.mode) && !zhOnly.includes(u.key)) missing.push('en-US')
    if (!missing.length) continue
    const what = u.mode === 'prefix' ? `prefix "${u.key}." (no such group)` : `"${u.key}"`
    problems.push(`${u.file}:${u.line}: ${u.via} ${what} missing in ${missing.join(' and ')}`)
  }
  return problems
}
