// The header's typing line: set by another member's `user.typing` frame of this conversation and
// cleared 4 s after the last one.
import { ref, type Ref } from 'vue'

const TYPING_HOLD_MS = 3_000 + 1_000

type Rec = Record<string, unknown>

export function useTypingLine(o: { conversationId: Ref<string>; selfId: () => string; enabled: () => boolean }) {
  const isTyping = ref(false)
  let timer: ReturnType<typeof setTimeout> | null = null

  function clear(): void {
    if (timer) clearTimeout(timer)
    timer = null
  }

  function onTyping(p: Rec | undefined): void {
    if (!p || !o.enabled()) return
    if (String(p.conversationId ?? '') !== o.conversationId.value) return
    const from = p.userId === undefined || p.userId === null ? '' : String(p.userId)
    if (from && from === o.selfId()) return
    clear()
    isTyping.value = p.isTyping !== false
    if (isTyping.value) {
      timer = setTimeout(() => {
        timer = null
        isTyping.value = false
      }, TYPING_HOLD_MS)
    }
  }

  function reset(): void {
    clear()
    isTyping.value = false
  }

  return { isTyping, onTyping, reset }
}
