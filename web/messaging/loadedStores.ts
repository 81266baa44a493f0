// The messaging parts that load after the first screen, as the frame's steps see them: null (or
// undefined) until their code has loaded, reactively (core/loadedParts.ts).
import { loadedPart } from '@/core/loadedParts'
import type { OfflineCache } from './cache'
import type { useConversationStore } from './conversationStore'
import type { useMessageStore } from './messageStore'

export const loadedOfflineCache = (): OfflineCache | undefined => loadedPart<OfflineCache>('offlineCache')
export const loadedMessageStore = () => loadedPart<typeof useMessageStore>('messageStore')?.() ?? null
export const loadedConversationStore = () => loadedPart<typeof useConversationStore>('conversationStore')?.() ?? null
