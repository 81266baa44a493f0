// Inline queries: "@<bot> <query>" at the caret asks an inline bot for results 300 ms after typing
// stops; answers come later as a pushed event and only those for the latest query count.
import { ref } from 'vue'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export const INLINE_DELAY_MS = 300
const MAX_TRIGGER_CHARS = 400
// What may stand before the at sign: the start, white space (the ideographic one too), an opening
// bracket, a quote or a backquote.
const BEFORE_AT = /[\s\u3000([{"'`]/

export interface InlineResult {
  id: string
  title: string
  description: string
  message_text: string
}

export interface InlineTrigger {
  /** Where the at sign stands. */
  start: number
  /** The caret when it was found. */
  end: number
  /** The username as typed. */
  username: string
  query: string
}

/** The inline bots of a conversation: lowercased usernames without a leading "@". */
export function inlineBotsOf(conversation: Rec | null | undefined): string[] {
  if (!conversation) return []
  const clean = (u: unknown) => str(u).trim().replace(/^@/, '').toLowerCase()
  if (conversation.conversationType === 'group') {
    const list = Array.isArray(conversation.groupBotCommands) ? conversation.groupBotCommands : []
    return list.filter((b) => isRec(b) && b.supports_inline_queries).map((b) => clean((b as Rec).username)).filter(Boolean)
  }
  if (conversation.conversationType !== 'user' || !(conversation.isBot || conversation.bot)) return []
  const bot = isRec(conversation.bot) ? conversation.bot : {}
  const name = clean(bot.username)
  return bot.supports_inline_queries && name ? [name] : []
}

/** The "@bot query" ending at the caret, when its bot is one of `bots`. */
export function inlineTriggerAt(text: string, caret: number, bots: readonly string[]): InlineTrigger | null {
  if (!bots.length) return null
  const before = text.slice(0, caret)
  const at = before.lastIndexOf('@')
  if (at < 0) return null
  if (at > 0 && !BEFORE_AT.test(before[at - 1])) return null
  const rest = before.slice(at + 1)
  if (rest.length > MAX_TRIGGER_CHARS || /[\r\n]/.test(rest)) return null
  const m = /^([A-Za-z0-9_]{1,64})\s([\s\S]*)$/.exec(rest)
  if (!m || !bots.includes(m[1].toLowerCase())) return null
  return { start: at, end: caret, username: m[1], query: m[2] }
}

export interface InlineDeps {
  conversationId: () => string
  bots: () => readonly string[]
  postQuery(body: { conversation_id: string; bot_username: string; query: string; offset: string }): Promise<{ success: boolean; data?: unknown; message?: string }>
  t(key: string): string
  /** Sends a chosen result. */
  choose(result: InlineResult): void
  setTimer?: (fn: () => void, ms: number) => unknown
  clearTimer?: (handle: unknown) => void
}

export function createInlineQuery(deps: InlineDeps) {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms))
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>))
  const visible = ref(false)
  const items = ref<InlineResult[]>([])
  const activeIndex = ref(0)
  const loading = ref(false)
  const errorMsg = ref('')
  const trigger = ref<InlineTrigger | null>(null)
  let timer: unknown = null
  let sequence = 0
  let queryId = ''

  function forget(): void {
    if (timer !== null) clearTimer(timer)
    timer = null
    sequence++
    queryId = ''
  }

  function close(): void {
    forget()
    visible.value = false
    items.value = []
    loading.value = false
    errorMsg.value = ''
    trigger.value = null
  }

  async function ask(found: InlineTrigger): Promise<void> {
    const mine = ++sequence
    items.value = []
    errorMsg.value = ''
    loading.value = true
    queryId = ''
    let reply: { success: boolean; data?: unknown; message?: string }
    try {
      reply = await deps.postQuery({ conversation_id: deps.conversationId(), bot_username: found.username, query: found.query, offset: '' })
    } catch (e) {
      reply = { success: false, message: e instanceof Error ? e.message : '' }
    }
    if (mine !== sequence) return
    const id = isRec(reply.data) ? str(reply.data.inline_query_id) : ''
    if (!reply.success || !id) {
      loading.value = false
      errorMsg.value = reply.message || deps.t('chat.bot.inlineError')
      return
    }
    queryId = id
  }

  /** Re-reads the trigger at the caret: opens and schedules a query, or closes. */
  function handleInput(text: string, caret: number): void {
    const found = inlineTriggerAt(text, caret, deps.bots())
    if (!found) return close()
    trigger.value = found
    visible.value = true
    if (timer !== null) clearTimer(timer)
    timer = setTimer(() => {
      timer = null
      void ask(found)
    }, INLINE_DELAY_MS)
  }

  /** A pushed answer: taken only for the latest query. */
  function handleAnswer(payload: unknown): void {
    const p = isRec(payload) && isRec(payload.data) && !('inline_query_id' in payload) ? payload.data : payload
    if (!isRec(p) || !queryId || str(p.inline_query_id) !== queryId) return
    const list = Array.isArray(p.results) ? p.results : []
    items.value = list.filter(isRec).map((r) => ({ id: str(r.id), title: str(r.title), description: str(r.description), message_text: str(r.message_text) }))
    activeIndex.value = 0
    loading.value = false
  }

  /** Keys while open; true when the key was the panel's. Enter without Shift sends the active result. */
  function handleKeydown(e: KeyboardEvent): boolean {
    if (!visible.value) return false
    const n = items.value.length
    if (e.key === 'Escape') {
      close()
      return true
    }
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && n) {
      activeIndex.value = (activeIndex.value + (e.key === 'ArrowDown' ? 1 : n - 1)) % n
      return true
    }
    if (e.key === 'Enter' && !e.shiftKey && n) {
      e.preventDefault()
      deps.choose(items.value[activeIndex.value])
      return true
    }
    return false
  }

  function selectActive(): boolean {
    const item = items.value[activeIndex.value]
    if (!visible.value || !item) return false
    deps.choose(item)
    return true
  }

  return { visible, items, activeIndex, loading, errorMsg, trigger, handleInput, handleAnswer, handleKeydown, selectActive, close }
}

export type InlineQueryController = ReturnType<typeof createInlineQuery>

/** The input after a result went out: the trigger removed, and where the caret goes. */
export function removeTrigger(text: string, trigger: InlineTrigger): { text: string; caret: number } {
  return { text: text.slice(0, trigger.start) + text.slice(trigger.end), caret: trigger.start }
}
