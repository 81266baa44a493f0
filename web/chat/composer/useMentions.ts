// The mention panel's controller: opens on an at sign, filters members, inserts the chosen one
// and remembers who was mentioned for the metadata of each sent piece.
import { computed, nextTick, ref, watch, type Ref } from 'vue'
import {
  addPending,
  buildMentionCandidates,
  buildMentionMetadata,
  filterMentionCandidates,
  findMentionTrigger,
  insertMention,
  isManagerRole,
  MENTION_ALL_TEXT,
  prunePending,
  validateMentionText,
  type MentionCandidate,
  type MentionMember,
  type MentionTrigger,
  type PendingMention,
} from './mentions'

export interface MentionDeps {
  isGroup: Ref<boolean>
  groupId: Ref<string>
  selfId: Ref<string>
  members: Ref<MentionMember[]>
  anonymous: Ref<boolean>
  inputText: Ref<string>
  textarea: Ref<HTMLTextAreaElement | null>
  /** Loads the group's members into `members` when none are there. */
  loadMembers?: () => Promise<void>
  remarkOf?: (userId: string) => string | undefined
}

export function useMentions(deps: MentionDeps) {
  const visible = ref(false)
  const query = ref('')
  const activeIndex = ref(0)
  const pending = ref<PendingMention[]>([])
  const mentionAll = ref(false)
  let trigger: MentionTrigger | null = null
  let loading: Promise<void> | null = null

  const isManager = computed(() => {
    const me = deps.members.value.find((m) => String(m.userId) === deps.selfId.value)
    return isManagerRole(me?.role)
  })

  const candidates = computed<MentionCandidate[]>(() =>
    buildMentionCandidates({
      members: deps.members.value,
      selfId: deps.selfId.value,
      isManager: isManager.value,
      anonymous: deps.anonymous.value,
      remarkOf: deps.remarkOf,
    }),
  )
  const items = computed(() => filterMentionCandidates(candidates.value, query.value))

  watch(items, (list) => {
    if (activeIndex.value >= list.length) activeIndex.value = 0
  })

  function ensureMembersLoaded(): Promise<void> {
    if (!deps.isGroup.value || deps.members.value.length || loading || !deps.loadMembers) return loading ?? Promise.resolve()
    loading = deps.loadMembers().finally(() => {
      loading = null
    })
    return loading
  }

  function close(): void {
    visible.value = false
    query.value = ''
    activeIndex.value = 0
    trigger = null
  }

  function check(): void {
    const el = deps.textarea.value
    const text = deps.inputText.value
    const caret = el ? (el.selectionStart ?? text.length) : text.length
    const found = deps.isGroup.value ? findMentionTrigger(text, caret) : null
    if (!found) return close()
    trigger = found
    query.value = found.query
    visible.value = true
    void ensureMembersLoaded()
  }

  function handleInput(e?: InputEvent | Event): void {
    check()
    // The caret stands after a freshly typed at sign only once the render has run.
    if ((e as InputEvent | undefined)?.data === '@') void nextTick(check)
  }

  function openAtCursor(): void {
    check()
  }

  function selectItem(item: MentionCandidate): void {
    if (!trigger) return
    const el = deps.textarea.value
    const text = deps.inputText.value
    const caret = el ? (el.selectionStart ?? text.length) : text.length
    const result = insertMention(text, trigger, Math.max(caret, trigger.at + 1 + trigger.query.length), item)
    deps.inputText.value = result.text
    if (item.type === 'all') mentionAll.value = true
    else pending.value = addPending(pending.value, item)
    pending.value = prunePending(pending.value, result.text)
    mentionAll.value = result.text.includes(MENTION_ALL_TEXT)
    close()
    void nextTick(() => {
      const area = deps.textarea.value
      if (!area) return
      area.focus()
      area.setSelectionRange(result.caret, result.caret)
    })
  }

  function selectActive(): boolean {
    const item = items.value[activeIndex.value]
    if (!visible.value || !item) return false
    selectItem(item)
    return true
  }

  /** Returns true when the panel used the key. */
  function handleKeydown(e: KeyboardEvent): boolean {
    if (!visible.value) return false
    const n = items.value.length
    if (e.key === 'ArrowDown' && n) {
      activeIndex.value = (activeIndex.value + 1) % n
    } else if (e.key === 'ArrowUp' && n) {
      activeIndex.value = (activeIndex.value - 1 + n) % n
    } else if ((e.key === 'Enter' || e.key === 'Tab') && n) {
      selectActive()
    } else if (e.key === 'Escape') {
      close()
    } else {
      return false
    }
    e.preventDefault()
    return true
  }

  function buildTextMetadata(piece: string): Record<string, unknown> | null {
    const meta = buildMentionMetadata(piece, {
      pending: pending.value,
      mentionAll: mentionAll.value,
      isManager: isManager.value,
      anonymous: deps.anonymous.value,
    })
    return meta ? { ...meta } : null
  }

  function validateBeforeSend(text: string): string | null {
    return validateMentionText(text, { isGroup: deps.isGroup.value, isManager: isManager.value })
  }

  function resetDraft(): void {
    pending.value = []
    mentionAll.value = false
    close()
  }

  watch(deps.groupId, resetDraft)
  watch(deps.inputText, (text) => {
    if (!text) {
      pending.value = []
      mentionAll.value = false
    }
  })

  return {
    visible,
    query,
    activeIndex,
    items,
    pending,
    mentionAll,
    isManager,
    ensureMembersLoaded,
    openAtCursor,
    close,
    selectItem,
    selectActive,
    handleKeydown,
    handleInput,
    buildTextMetadata,
    validateBeforeSend,
    resetDraft,
  }
}

export type MentionController = ReturnType<typeof useMentions>
