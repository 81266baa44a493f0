// The call store: whether a call is up, full screen or minimised, whom it is with, and the
// screen's state mirrored for others (the root view's offer listener, the chat).
import { defineStore } from 'pinia'
import { ref } from 'vue'

export type CallScreenStatus = 'connecting' | 'ringing' | 'incoming' | 'connected' | 'ended'

export interface CallInfo {
  conversationId: string
  userId: string
  name: string
  avatar: string
  type: 'audio' | 'video' | 'incoming'
  mediaType?: 'audio' | 'video'
  offer?: unknown
}

export interface CallRuntime {
  status?: CallScreenStatus
  duration?: number
}

export const useCallStore = defineStore('call', () => {
  const isCallActive = ref(false)
  const isMinimized = ref(false)
  const callInfo = ref<CallInfo | null>(null)
  const runtime = ref<CallRuntime>({})

  function startCall(info: CallInfo): void {
    callInfo.value = { ...info }
    isCallActive.value = true
    isMinimized.value = false
    runtime.value = {}
    // Back then minimises the call instead of leaving the page.
    if (typeof window !== 'undefined') {
      try {
        window.history.pushState({ ...(window.history.state ?? {}), call: 'full' }, '', window.location.href)
      } catch {
        // history may refuse (sandboxed frames); the call still runs
      }
    }
  }

  function endCall(): void {
    isCallActive.value = false
    isMinimized.value = false
    callInfo.value = null
    runtime.value = {}
  }

  function setMinimized(flag: boolean): void {
    isMinimized.value = flag
  }

  function updateRuntime(patch: CallRuntime): void {
    runtime.value = { ...runtime.value, ...patch }
  }

  return { isCallActive, isMinimized, callInfo, runtime, startCall, endCall, setMinimized, updateRuntime }
})
