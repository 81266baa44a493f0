// Focus mode: the list shows the window around one message (from a link, a search hit or an
// unread mention) and grows by cursor in both directions while the user scrolls.
import { ref, type Ref } from 'vue'
import type { Message } from '@/models/message'
import { messageMillis } from './chatRules'
import type { ListHandle } from './listHandle'
import { nextTick } from 'vue'

type Rec = Record<string, unknown>

export const CONTEXT_SIZE = 10
export const CURSOR_PAGE = 20
const EDGE_PX = 50
const FOCUS_HIGHLIGHT_MS = 1_500

export type CursorKind = 'sequence' | 'createdAt'

export interface CursorState {
  kind: CursorKind
  hasOlder: boolean
  hasNewer: boolean
  before: number | null
  after: number | null
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null)
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

function edgeValue(m: Message | undefined, kind: CursorKind): number | null {
  if (!m) return null
  if (kind === 'createdAt') return messageMillis(m) || null
  return num(isRec(m.metadata) ? (m.metadata as Rec).sequence : undefined)
}

/** The cursor a window reply gives, re-derived from the messages the list now holds. */
export function cursorFromContext(context: unknown, held: ReadonlyArray<Message>, previous?: CursorState): CursorState {
  const ctx = isRec(context) ? context : {}
  const cursor = isRec(ctx.cursor) ? ctx.cursor : {}
  const kind: CursorKind = cursor.type === 'createdAt' ? 'createdAt' : previous && !isRec(ctx.cursor) ? previous.kind : 'sequence'
  const state: CursorState = {
    kind,
    hasOlder: ctx.hasOlder === true,
    hasNewer: ctx.hasNewer === true,
    before: num(kind === 'sequence' ? cursor.beforeSequence : cursor.beforeTimestamp),
    after: num(kind === 'sequence' ? cursor.afterSequence : cursor.afterTimestamp),
  }
  const first = edgeValue(held[0], kind)
  const last = edgeValue(held[held.length - 1], kind)
  if (first !== null) state.before = first
  if (last !== null) state.after = last
  return state
}

export interface ChatFocusDeps {
  fetchMessageContext(id: string, messageId: string, before: number, after: number, o: { replace: boolean; keepFailed: boolean }): Promise<{ apiMessages: Message[]; context: unknown }>
  fetchMessagesCursor(id: string, cursor: Rec, o: { keepFailed: boolean }): Promise<{ apiMessages: Message[]; context: unknown }>
  getMessages(id: string): Message[]
  reload(): Promise<void>
  centre(messageId: string, className: string, ms: number): Promise<boolean>
  warnNotFound(): void
}

export function useChatFocus(deps: ChatFocusDeps, o: { conversationId: Ref<string>; list: Ref<ListHandle | null> }) {
  const focusMode = ref(false)
  const focusingId = ref('')
  const cursor = ref<CursorState | null>(null)
  let lastHandled = ''
  let loadingOlder = false
  let loadingNewer = false

  function leave(): void {
    focusMode.value = false
    cursor.value = null
    focusingId.value = ''
  }

  async function handleFocus(focusId: string): Promise<void> {
    if (!focusId) {
      lastHandled = ''
      if (focusMode.value) {
        leave()
        await deps.reload()
      }
      return
    }
    if (focusId === lastHandled) return
    lastHandled = focusId
    const id = o.conversationId.value
    focusMode.value = true
    focusingId.value = focusId
    try {
      const r = await deps.fetchMessageContext(id, focusId, CONTEXT_SIZE, CONTEXT_SIZE, { replace: true, keepFailed: false })
      cursor.value = cursorFromContext(r.context, deps.getMessages(id))
    } catch (e) {
      console.warn('[chat] focus window failed', e)
      leave()
    }
    await nextTick()
    const found = await deps.centre(focusId, 'highlight-focus', FOCUS_HIGHLIGHT_MS)
    if (!found) {
      deps.warnNotFound()
      // The window load replaced the list: leaving focus mode loads the conversation as usual.
      leave()
      await deps.reload()
    }
  }

  /** Resets the handled id, so that the same link opened again in another conversation works. */
  function reset(): void {
    lastHandled = ''
    leave()
  }

  async function loadOlder(): Promise<void> {
    const c = cursor.value
    if (!c || loadingOlder || !c.hasOlder || c.before === null) return
    loadingOlder = true
    const id = o.conversationId.value
    try {
      const query = c.kind === 'sequence' ? { beforeSequence: c.before, limit: CURSOR_PAGE } : { beforeTimestamp: c.before, limit: CURSOR_PAGE }
      const r = await deps.fetchMessagesCursor(id, query, { keepFailed: false })
      const next = cursorFromContext(r.context, deps.getMessages(id), c)
      const ctx = isRec(r.context) ? r.context : {}
      if (r.apiMessages.length < CURSOR_PAGE && ctx.hasOlder === undefined) next.hasOlder = false
      if (next.before === null) next.hasOlder = false
      // The newer side stays as it was: this load says nothing about it. The rows put above
      // the view do not move it: the list controller keeps its top row where it was.
      cursor.value = { ...next, hasNewer: c.hasNewer, after: next.after ?? c.after }
    } finally {
      loadingOlder = false
    }
  }

  async function loadNewer(): Promise<void> {
    const c = cursor.value
    if (!c || loadingNewer || !c.hasNewer || c.after === null) return
    loadingNewer = true
    const id = o.conversationId.value
    try {
      const query = c.kind === 'sequence' ? { afterSequence: c.after, limit: CURSOR_PAGE } : { afterTimestamp: c.after, limit: CURSOR_PAGE }
      const r = await deps.fetchMessagesCursor(id, query, { keepFailed: false })
      const next = cursorFromContext(r.context, deps.getMessages(id), c)
      const ctx = isRec(r.context) ? r.context : {}
      if (r.apiMessages.length < CURSOR_PAGE && ctx.hasNewer === undefined) next.hasNewer = false
      if (next.after === null) next.hasNewer = false
      cursor.value = { ...next, hasOlder: c.hasOlder, before: next.before ?? c.before }
    } finally {
      loadingNewer = false
    }
  }

  function handleScroll(): void {
    if (!focusMode.value) return
    const el = o.list.value?.element()
    if (!el) return
    if (el.scrollTop < EDGE_PX) void loadOlder()
    if (el.scrollHeight - el.scrollTop - el.clientHeight < EDGE_PX) void loadNewer()
  }

  return { focusMode, focusingId, cursor, handleFocus, handleScroll, loadOlder, loadNewer, leave, reset }
}
