// Sharing a stored file with people: for each chosen person a one-to-one conversation (listed in
// the message store when missing), then a "file" message carrying the stored file.
import { t } from '@/core/i18n'
import { conversationAPI, toConversation, useMessageStore } from '@/messaging'
import type { PickerEntry } from '@/enterprise'
import type { ListedFile } from './useFileList'

export interface ShareDeps {
  createConversation: (userId: string) => Promise<{ success: boolean; data?: Record<string, unknown> }>
  hasConversation: (id: string) => boolean
  addConversation: (record: Record<string, unknown>) => Promise<void>
  send: (input: { conversationId: string; content: string; messageType: string; metadata: Record<string, unknown> }) => Promise<unknown>
}

function storeDeps(): ShareDeps {
  const store = useMessageStore()
  return {
    createConversation: (id) => conversationAPI.createPrivateConversation(id),
    hasConversation: (id) => store.conversations.some((c) => c.id === id),
    addConversation: (record) => store.addConversation(toConversation(record)),
    send: (input) => store.sendMessage(input),
  }
}

/** The number of people the file reached and failed to reach. */
export async function shareFileTo(file: ListedFile, people: readonly PickerEntry[], deps: ShareDeps = storeDeps()): Promise<{ success: number; fail: number }> {
  let success = 0
  let fail = 0
  for (const p of people) {
    const userId = p.userId || p.id
    if (!userId) continue
    try {
      const reply = await deps.createConversation(userId)
      const data = reply.data ?? {}
      const conversationId = String(data.conversationId ?? data.id ?? '')
      if (!reply.success || !conversationId) throw new Error('no conversation')
      if (!deps.hasConversation(conversationId)) {
        await deps.addConversation({
          id: conversationId,
          conversationType: 'user',
          type: 'user',
          name: p.nickname || p.remark || p.username,
          avatar: p.avatar,
          targetId: userId,
        })
      }
      await deps.send({
        conversationId,
        content: file.originalName || t('common.fileMessage'),
        messageType: 'file',
        metadata: { fileId: file.id, fileName: file.originalName, fileSize: file.size, fileUrl: file.url, mimeType: file.mimeType },
      })
      success++
    } catch {
      fail++
    }
  }
  return { success, fail }
}
