// Hold-to-talk voice messages and the one-at-a-time playback of voice bubbles.
import { computed, onBeforeUnmount, ref, type Ref } from 'vue'
import { browserRecorderEnv, VoiceRecorder, type Recording } from './VoiceRecorder'
import { formatVoiceDuration, VOICE_CANCEL_SWIPE_PX, voiceFileName } from './voiceRules'
import { requestMicrophonePermission, type UploadResult } from './voiceServices'

export interface VoiceDeps {
  conversationId: Ref<string>
  /** The reason sending is blocked, or null. */
  blockReason: () => string | null
  recorder?: VoiceRecorder
  upload: (file: File, category: 'audio') => Promise<UploadResult>
  send: (input: { conversationId: string; content: string; messageType: string; metadata: Record<string, unknown> }) => Promise<unknown>
  t: (key: string) => string
  notify: (kind: 'error' | 'warning' | 'info' | 'success', text: string) => void
  now?: () => number
}

export function useVoice(deps: VoiceDeps) {
  const recorder = deps.recorder ?? new VoiceRecorder(browserRecorderEnv(), requestMicrophonePermission)
  const now = deps.now ?? (() => Date.now())
  const isVoiceMode = ref(false)
  const voiceCancelMode = ref(false)
  const voiceRecording = computed(() => recorder.phase.value === 'recording')
  const voiceDuration = computed(() => recorder.elapsedSeconds.value)
  const voiceVolume = computed(() => recorder.volume.value)
  let touchStartY: number | null = null
  let ending: Promise<void> | null = null

  // ---- playback ----
  const playingAudioId = ref<string | null>(null)
  const audioRefs: Record<string, HTMLAudioElement | null> = {}

  function togglePlayAudio(id: string): void {
    const el = audioRefs[id]
    if (!el) return
    if (playingAudioId.value === id) {
      el.pause()
      playingAudioId.value = null
      return
    }
    const current = playingAudioId.value ? audioRefs[playingAudioId.value] : null
    if (current) {
      current.pause()
      current.currentTime = 0
    }
    playingAudioId.value = id
    void Promise.resolve(el.play()).catch(() => {
      if (playingAudioId.value === id) playingAudioId.value = null
    })
  }
  function handleAudioEnded(id: string): void {
    if (playingAudioId.value === id) playingAudioId.value = null
  }
  const handleAudioError = handleAudioEnded

  // ---- recording ----
  function toggleInputMode(): void {
    const reason = deps.blockReason()
    if (reason) {
      deps.notify('error', reason)
      return
    }
    isVoiceMode.value = !isVoiceMode.value
    if (!isVoiceMode.value && recorder.isBusy) cancelVoiceRecord()
  }

  async function startVoiceRecord(e?: TouchEvent | MouseEvent): Promise<void> {
    if (recorder.isBusy || ending) return
    if (e && 'touches' in e) {
      touchStartY = e.touches[0]?.clientY ?? null
      if (e.cancelable) e.preventDefault()
    } else {
      touchStartY = null
    }
    voiceCancelMode.value = false
    try {
      await recorder.start()
    } catch (err) {
      const text = err instanceof Error && err.message ? err.message : deps.t('chat.voice.micAccessError')
      deps.notify('error', text)
    }
  }

  function handleVoiceTouchMove(e: TouchEvent): void {
    if (touchStartY === null || !recorder.isRecording) return
    const y = e.touches[0]?.clientY
    if (typeof y !== 'number') return
    voiceCancelMode.value = touchStartY - y > VOICE_CANCEL_SWIPE_PX
  }

  function cancelVoiceRecord(): void {
    recorder.cancel()
    voiceCancelMode.value = false
    touchStartY = null
  }

  function endVoiceRecord(): Promise<void> {
    if (ending) return ending
    ending = finish().finally(() => {
      ending = null
    })
    return ending
  }

  async function finish(): Promise<void> {
    if (voiceCancelMode.value || !recorder.isRecording) {
      cancelVoiceRecord()
      return
    }
    touchStartY = null
    if (recorder.isTooShort()) {
      recorder.cancel()
      deps.notify('warning', deps.t('chat.voice.recordTooShort'))
      return
    }
    const seconds = Math.max(1, recorder.snapshotDurationSec())
    let recording: Recording
    try {
      recording = await recorder.stop()
    } catch (err) {
      deps.notify('error', err instanceof Error && err.message ? err.message : deps.t('chat.voice.recordFailed'))
      return
    }
    if (recording.durationMs < 1000) {
      deps.notify('warning', deps.t('chat.voice.recordTooShort'))
      return
    }
    await sendRecording(recording, seconds)
  }

  async function sendRecording(recording: Recording, seconds: number): Promise<void> {
    const type = recording.blob.type || 'audio/m4a'
    const name = voiceFileName(type, now())
    const file = new File([recording.blob], name, { type })
    deps.notify('info', deps.t('chat.voice.uploading'))
    let uploaded: UploadResult
    try {
      uploaded = await deps.upload(file, 'audio')
    } catch (err) {
      deps.notify('error', err instanceof Error && err.message ? err.message : deps.t('chat.voice.uploadFailed'))
      return
    }
    try {
      await deps.send({
        conversationId: deps.conversationId.value,
        content: `[${deps.t('chat.messageBubble.voiceMessage')}] ${seconds}"`,
        messageType: 'audio',
        metadata: { duration: seconds, fileUrl: uploaded.url, fileName: name, fileSize: file.size },
      })
      deps.notify('success', deps.t('chat.voice.sendSuccess'))
    } catch (err) {
      deps.notify('error', err instanceof Error && err.message ? err.message : deps.t('chat.voice.sendFailed'))
    }
  }

  // The longest recording ends as if released.
  recorder.onMaxDuration = () => void endVoiceRecord()

  function getVoiceButtonText(): string {
    if (voiceCancelMode.value) return deps.t('chat.voice.releaseToCancel')
    if (recorder.isBusy) return deps.t('chat.voice.releaseToSend')
    return deps.t('chat.voice.holdToTalk')
  }

  onBeforeUnmount(() => {
    recorder.cancel()
    for (const el of Object.values(audioRefs)) el?.pause()
  })

  return {
    recorder,
    isVoiceMode,
    voiceRecording,
    voiceCancelMode,
    voiceDuration,
    voiceVolume,
    playingAudioId,
    audioRefs,
    togglePlayAudio,
    handleAudioEnded,
    handleAudioError,
    toggleInputMode,
    startVoiceRecord,
    handleVoiceTouchMove,
    endVoiceRecord,
    cancelVoiceRecord,
    getVoiceButtonText,
    formatVoiceDuration,
  }
}

export type VoiceController = ReturnType<typeof useVoice>
