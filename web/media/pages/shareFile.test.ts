// Sharing a stored file: one conversation per person, listed when missing, a file message with
// the stored file; the counts drive the all, partial and none texts.
import { describe, expect, it, vi } from 'vitest'
import { shareFileTo, type ShareDeps } from './shareFile'
import type { ListedFile } from './useFileList'

const file = { id: 'f9', originalName: 'plan.pdf', size: 1234, url: 'http://h.test/objects/k', mimeType: 'application/pdf' } as ListedFile
const person = (id: string, over: Record<string, string> = {}) => ({ id, userId: id, username: `u${id}`, nickname: '', remark: '', enterpriseDisplayName: '', avatar: '', email: '', phone: '', department: '', role: '', relationship: 'friend' as const, ...over })

function deps(over: Partial<ShareDeps> = {}): ShareDeps & { sent: unknown[]; added: unknown[] } {
  const sent: unknown[] = []
  const added: unknown[] = []
  return {
    sent,
    added,
    createConversation: vi.fn(async (id: string) => (id === 'bad' ? { success: false } : { success: true, data: { conversationId: `c-${id}` } })),
    hasConversation: (id) => id === 'c-1',
    addConversation: async (r) => void added.push(r),
    send: async (m) => void sent.push(m),
    ...over,
  }
}

describe('shareFileTo', () => {
  it('sends the file to each person and lists new conversations only', async () => {
    const d = deps()
    expect(await shareFileTo(file, [person('1'), person('2', { nickname: 'Bo' })], d)).toEqual({ success: 2, fail: 0 })
    expect(d.added).toEqual([{ id: 'c-2', conversationType: 'user', type: 'user', name: 'Bo', avatar: '', targetId: '2' }])
    expect(d.sent[1]).toEqual({
      conversationId: 'c-2',
      content: 'plan.pdf',
      messageType: 'file',
      metadata: { fileId: 'f9', fileName: 'plan.pdf', fileSize: 1234, fileUrl: 'http://h.test/objects/k', mimeType: 'application/pdf' },
    })
  })

  it('counts refused conversations and failed sends, skipping people without an id', async () => {
    const d = deps({ send: async (m) => { if ((m as { conversationId: string }).conversationId === 'c-3') throw new Error('x') } })
    expect(await shareFileTo(file, [person('1'), person('bad'), person('3'), person('')], d)).toEqual({ success: 1, fail: 2 })
  })
})
