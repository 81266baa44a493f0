// The composer's state and its sends: text in pieces, link previews, quotes, stickers and the
// typing frames the peer sees.
import { computed, nextTick, onBeforeUnmount, ref, watch, type Ref } from 'vue'
import type { Message } from '@/models/message'
import { locateFirstUrl } from './findFirstUrl'
import { useLinkPreview, type LinkPreview } from './linkPreview'
import { replyFields, type QuotedMessage } from './quote'
import type { StickerRecord } from './recentItems'
import { classifyComposerFailure } from './sendErrors'
import { SPLIT_LIMIT, splitLongTextPieces } from './splitLongText'

export const PIECE_PAUSE_MS = 150
export const COUNTER_FROM = 1500
export const INPUT_MAX_HEIGHT = 120
export const TYPING_STOP_MS = 3000
export const TEXT_STICKER_SEND_FAILED = '发送失败'

export interface ComposerSendInput {
  conversationId: string
  content: unknown
  messageType: string
  imageUrl?: string
  metadata?: Record<string, unknown>
}

export interface ComposerDeps {
  conversationId: Ref<string>
  anonymous: Ref<boolean>
  quoted: Ref<QuotedMessage | null>
  send: (input: ComposerSendInput) => Promise<Message | unknown>
  showError: (text: string) => void
  /** Sends a realtime frame; only called while connected. */
  sendFrame: (type: string, fields: Record<string, unknown>) => void
  isConnected: () => boolean
  typingEnabled: () => boolean
  onSent?: () => void
  sleep?: (ms: number) => Promise<void>
  fetchPreview?: (url: string) => Promise<LinkPreview | null>
}

export type MetadataBuilder = (piece: string) => Record<string, unknown> | null | undefined

const defaultSleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms))

export function useComposer(deps: ComposerDeps) {
  const inputText = ref('')
  const showEmojiPicker = ref(false)
  const showToolbar = ref(false)
  const isSending = ref(false)
  const sendBlockedReason = ref<string | null>(null)
  const textarea = ref<HTMLTextAreaElement | null>(null)
  const sleep = deps.sleep ?? defaultSleep

  const preview = useLinkPreview(inputText, deps.fetchPreview)
  const { linkPreview, showPreview, dismissPreview } = preview

  const charCount = computed(() => inputText.value.length)
  const showCounter = computed(() => charCount.value > COUNTER_FROM)
  const overLimit = computed(() => charCount.value > SPLIT_LIMIT)
  const pieceCount = computed(() => Math.ceil(charCount.value / SPLIT_LIMIT))

  watch(deps.conversationId, () => {
    sendBlockedReason.value = null
  })

  // ---- input height ----
  function autoResizeTextarea(el: HTMLTextAreaElement | null = textarea.value): void {
    if (!el) return
    el.style.height = 'auto'
    el.style.height = `${Math.min(el.scrollHeight, INPUT_MAX_HEIGHT)}px`
  }
  function resetTextareaHeight(el: HTMLTextAreaElement | null = textarea.value): void {
    if (el) el.style.height = ''
  }

  // ---- typing frames ----
  let typingTimer: ReturnType<typeof setTimeout> | null = null
  function typingFrame(isTyping: boolean): void {
    // The realtime client warns on every frame sent while disconnected; typing is not worth one.
    if (!deps.isConnected()) return
    deps.sendFrame('message.typing', {
      data: { conversationId: deps.conversationId.value, isTyping, isAnonymous: deps.anonymous.value },
    })
  }
  function sendTypingStatus(): void {
    if (!deps.typingEnabled() || !inputText.value.trim()) return
    typingFrame(true)
    if (typingTimer) clearTimeout(typingTimer)
    typingTimer = setTimeout(() => {
      typingTimer = null
      typingFrame(false)
    }, TYPING_STOP_MS)
  }

  // ---- panels ----
  function toggleEmoji(): void {
    showEmojiPicker.value = !showEmojiPicker.value
    if (showEmojiPicker.value) {
      showToolbar.value = false
      textarea.value?.blur()
    }
  }
  function closeEmojiPicker(): void {
    showEmojiPicker.value = false
  }
  function showTools(): void {
    showToolbar.value = !showToolbar.value
    if (showToolbar.value) showEmojiPicker.value = false
  }
  function closePanels(): void {
    showEmojiPicker.value = false
    showToolbar.value = false
  }
  function handleEmojiSelect(emoji: string): void {
    inputText.value += emoji
  }

  function blocked(): boolean {
    if (!sendBlockedReason.value) return false
    deps.showError(sendBlockedReason.value)
    return true
  }

  function fail(error: unknown): void {
    const failure = classifyComposerFailure(error)
    if (failure.blockReason) sendBlockedReason.value = failure.blockReason
    deps.showError(failure.text)
  }

  // ---- sending text ----
  // The text leaves the input as soon as it is sent, so the user can go on typing; sends run one
  // after another, and a failure puts what did not go out back in front of the input.
  let queue: Promise<void> = Promise.resolve()
  let running = 0
  /** A send failed; the sends queued behind it come back to the input instead of overtaking it. */
  let stalled = false

  function restore(text: string, quote: QuotedMessage | null, after = false): void {
    const current = inputText.value
    if (text) inputText.value = !current ? text : after ? `${current}\n${text}` : `${text}\n${current}`
    if (quote && !deps.quoted.value) deps.quoted.value = quote
  }

  interface Outgoing {
    input: ComposerSendInput
    /** Where this piece starts in the text. */
    start: number
  }

  function plan(text: string, buildTextMetadata: MetadataBuilder | undefined, quote: QuotedMessage | null): Outgoing[] {
    const conversationId = deps.conversationId.value
    const anonymous = deps.anonymous.value
    const preview = showPreview.value ? linkPreview.value : null
    const found = locateFirstUrl(text)
    const aloneUrl = !!preview && !!found && found.start === 0 && found.end === text.length
    if (preview && aloneUrl && !quote && !buildTextMetadata?.(text)) {
      const explicit = text.match(/(https?:\/\/[^\s]+)/)
      return [
        {
          start: 0,
          input: {
            conversationId,
            content: explicit ? explicit[1] : preview.url,
            messageType: 'link-preview',
            metadata: { linkPreview: { ...preview }, ...(anonymous ? { isAnonymous: true } : {}) },
          },
        },
      ]
    }
    let previewPlaced = false
    return splitLongTextPieces(text).map((piece, k) => {
      const metadata: Record<string, unknown> = { ...(buildTextMetadata?.(piece.text) ?? {}) }
      if (k === 0 && quote) Object.assign(metadata, replyFields(quote))
      if (anonymous) metadata.isAnonymous = true
      if (preview && found && !previewPlaced && locateFirstUrl(piece.text)?.url === found.url) {
        metadata.linkPreview = { ...preview }
        previewPlaced = true
      }
      return { start: piece.start, input: { conversationId, content: piece.text, messageType: 'text', metadata } }
    })
  }

  /** The store kept a failed copy of the message (to retry or resend), so it is not lost. */
  const keptAsFailed = (e: unknown): boolean => {
    const kind = (e as { kind?: unknown } | null)?.kind
    return kind === 'failed' || kind === 'queued'
  }

  async function deliver(text: string, outgoing: Outgoing[], quote: QuotedMessage | null): Promise<void> {
    if (sendBlockedReason.value || stalled) {
      // An earlier send's text came back first; this one follows it instead of overtaking it.
      restore(text, quote, true)
      if (sendBlockedReason.value) deps.showError(sendBlockedReason.value)
      return
    }
    for (let k = 0; k < outgoing.length; k++) {
      const item = outgoing[k]!
      if (k > 0) await sleep(PIECE_PAUSE_MS)
      try {
        await deps.send(item.input)
      } catch (e) {
        // What went out stays out. The last piece the store keeps as failed stays there, to be
        // retried; a failed piece with pieces after it comes back to the input with them, so
        // none is sent before it is stored. The quote returns only while nothing carrying it exists.
        const kept = keptAsFailed(e)
        const later = k < outgoing.length - 1
        const withdraw = (e as { withdraw?: () => Promise<void> } | null)?.withdraw
        const back = !kept || later
        if (kept && back && typeof withdraw === 'function') await withdraw()
        const from = back ? item.start : outgoing[k + 1]?.start
        const quoteBack = k === 0 && back ? quote : null
        restore(from === undefined ? '' : text.slice(from), quoteBack)
        fail(e)
        stalled = true
        return
      }
    }
    void nextTick(() => deps.onSent?.())
  }

  function sendMessage(buildTextMetadata?: MetadataBuilder): Promise<void> {
    if (blocked()) return Promise.resolve()
    const text = inputText.value.trim()
    if (!text) return Promise.resolve()
    const quote = deps.quoted.value
    const outgoing = plan(text, buildTextMetadata, quote)
    inputText.value = ''
    deps.quoted.value = null
    resetTextareaHeight()
    linkPreview.value = null
    running++
    isSending.value = true
    const job = queue.then(() => deliver(text, outgoing, quote))
    queue = job.finally(() => {
      running--
      isSending.value = running > 0
      if (!running) stalled = false
    })
    return queue
  }

  // ---- stickers ----
  async function handleStickerSelect(sticker: StickerRecord): Promise<void> {
    if (blocked()) return
    try {
      await deps.send({
        conversationId: deps.conversationId.value,
        content: sticker.name,
        messageType: 'image',
        imageUrl: sticker.url,
        ...(deps.anonymous.value ? { metadata: { isAnonymous: true } } : {}),
      })
      void nextTick(() => deps.onSent?.())
      showEmojiPicker.value = false
    } catch {
      deps.showError(TEXT_STICKER_SEND_FAILED)
    }
  }

  onBeforeUnmount(() => {
    if (typingTimer) clearTimeout(typingTimer)
  })

  return {
    inputText,
    textarea,
    showEmojiPicker,
    showToolbar,
    isSending,
    sendBlockedReason,
    charCount,
    showCounter,
    overLimit,
    pieceCount,
    linkPreview,
    showPreview,
    dismissPreview,
    isLoadingPreview: preview.isLoadingPreview,
    showPreviewAgain: preview.showPreviewAgain,
    dropPreviewImage: preview.dropPreviewImage,
    sendMessage,
    toggleEmoji,
    closeEmojiPicker,
    showTools,
    closePanels,
    handleEmojiSelect,
    handleStickerSelect,
    autoResizeTextarea,
    resetTextareaHeight,
    sendTypingStatus,
  }
}

export type Composer = ReturnType<typeof useComposer>
