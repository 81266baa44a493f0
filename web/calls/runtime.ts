// The real surroundings of a call: the engine over the realtime connection with the browser's
// WebRTC, the message store for records, the service for feedback, the tone, the device.
import { securityLog, type SecurityLogType } from '@/account'
import { t } from '@/core/i18n'
import { silentRequest } from '@/core/request'
import { toast } from '@/core/toast'
import { useConversationStore, useMessageStore } from '@/messaging'
import { isBlacklistedUser, wsClient } from '@/realtime'
import { callService } from './callService'
import type { CallInfo } from './callStore'
import { CallEngine, type EngineDeps } from './engine/CallEngine'
import { describeMediaError, getCallEnvironmentError, requestCallMediaAccess, requestMacMediaAccess } from './engine/media'
import { buildIceServers, stunServers } from './engine/turn'
import { storeFeedbackLocally, type CallFeedback } from './records'
import type { CallSessionDeps } from './useCallSession'

export function engineDeps(): EngineDeps {
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined
  return {
    signalling: {
      send: (type, data) => wsClient.sendMessage(type, { data }),
      on: (event, handler) => wsClient.on(event, handler),
      off: (event, handler) => wsClient.off(event, handler),
    },
    createPeerConnection: (config) => new RTCPeerConnection(config),
    getUserMedia: typeof media?.getUserMedia === 'function' ? (c) => media.getUserMedia(c) : null,
    createMediaStream: (tracks) => new MediaStream(tracks ?? []),
    iceServers: () => buildIceServers(),
    fallbackIceServers: () => stunServers().slice(0, 2),
    isBlacklisted: (id) => isBlacklistedUser(id),
    securityLog: (type, data) => void securityLog.append({ type: type as SecurityLogType, ...data }),
    requestMacMediaAccess,
    describeMediaError: (e, kind) => describeMediaError(e, kind),
  }
}

let tone: HTMLAudioElement | null = null
function playTone(volume: number): Promise<boolean> {
  try {
    tone ??= new Audio('/sounds/call-tone.wav')
    tone.loop = true
    tone.volume = volume
    tone.currentTime = 0
    return tone.play().then(
      () => true,
      () => false,
    )
  } catch {
    return Promise.resolve(false)
  }
}

async function sendRecord(record: { conversationId: string; content: string; metadata: Record<string, unknown> }, info: CallInfo): Promise<void> {
  const messages = useMessageStore()
  const conversations = useConversationStore()
  const known = messages.conversations.some((c) => String(c.id) === record.conversationId) || !!conversations.getConversationById(record.conversationId)
  if (!known) {
    const at = new Date().toISOString()
    const conv = {
      id: record.conversationId,
      conversationType: 'user',
      name: info.name,
      avatar: info.avatar,
      targetId: info.userId,
      lastMessage: '',
      lastMessageTime: at,
      lastActiveTime: at,
      unreadCount: 0,
    }
    conversations.addOrUpdateConversation(conv)
    await messages.addConversation(conv as never)
  }
  await messages.sendMessage({ conversationId: record.conversationId, content: record.content, messageType: 'call', metadata: record.metadata })
}

export function sessionDeps(info: CallInfo, close: () => void, updateRuntime: CallSessionDeps['updateRuntime']): CallSessionDeps {
  return {
    info,
    t: (key, params) => t(key, params ?? {}),
    toast: {
      error: (m) => void toast.error(m),
      warning: (m) => void toast.warning(m),
      success: (m) => void toast.success(m),
      info: (m) => void toast.info(m),
    },
    createEngine: (conversationId, userId) => new CallEngine(conversationId, userId, engineDeps()),
    sendFrame: (type, data) => wsClient.sendMessage(type, { data }),
    requestPermission: async (kind) => {
      const blocked = getCallEnvironmentError(kind)
      if (blocked) return { success: false, error: blocked }
      return requestCallMediaAccess(kind)
    },
    environmentError: (kind) => getCallEnvironmentError(kind) ?? '',
    describeMediaError: (e, kind) => describeMediaError(e, kind),
    sendRecord,
    postFeedback: async (fb: CallFeedback) => {
      try {
        const r = await silentRequest<{ success?: boolean; code?: number }>({ url: '/messages/call-feedback', method: 'post', data: fb })
        return r?.success !== false
      } catch {
        return false
      }
    },
    storeFeedback: (fb) => storeFeedbackLocally(fb),
    tones: {
      ring: () => playTone(0.4),
      dial: () => void playTone(0.7),
      stop: () => {
        tone?.pause()
      },
    },
    device: {
      startVibration: () => callService.startIncomingCallVibration(),
      stopVibration: () => callService.stopIncomingCallVibration(),
      notifyIncoming: (name, kind) => callService.sendIncomingCallNotification(name, kind),
      wakeLock: (on) => void (on ? callService.requestWakeLock() : callService.releaseWakeLock()),
      watchNetwork: (cb) => (cb ? callService.startNetworkMonitoring(cb) : callService.stopNetworkMonitoring()),
      haptic: (kind) => (kind === 'connected' ? callService.hapticCallConnected() : callService.hapticCallEnded()),
    },
    updateRuntime,
    close,
  }
}
