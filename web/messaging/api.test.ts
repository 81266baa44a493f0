import { beforeEach, describe, expect, it, vi } from 'vitest'

const silentRequest = vi.fn()
vi.mock('./http', async (importOriginal) => ({ ...(await importOriginal<typeof import('./http')>()), silentRequest: (o: unknown) => silentRequest(o) }))

const { buildSendBody, conversationAPI, messageAPI } = await import('./api')
const { setEnterprisePresenceSource } = await import('./enterprisePresence')

/** A rejection shaped like the request layer's. */
function httpError(status: number, body?: unknown, message = `Request failed with status code ${status}`) {
  return Object.assign(new Error(message), { response: { status, data: body }, status })
}

const lastCall = () => silentRequest.mock.calls.at(-1)![0] as Record<string, unknown>

beforeEach(() => {
  silentRequest.mockReset()
  silentRequest.mockResolvedValue({ code: 200, success: true, data: { ok: 1 } })
  setEnterprisePresenceSource(() => false)
})

describe('send body', () => {
  it('sends the reply keys top-level and in metadata only with a reply', () => {
    const body = buildSendBody('c1', 'hi', 'user', 'u2', null, 'text', null, { replyToMessageId: 'm1', replyToContent: 'hi', mentions: [] })
    expect(body).toEqual({
      conversationId: 'c1',
      content: 'hi',
      messageType: 'text',
      replyToMessageId: 'm1',
      metadata: { mentions: [], replyToMessageId: 'm1', replyToContent: 'hi' },
      receiverId: 'u2',
    })
    const noReply = buildSendBody('c1', 'hi', 'user', undefined, undefined, 'text', undefined, { replyToContent: 'stale', replyToSenderId: 'u', mentions: [] })
    expect(noReply).toEqual({ conversationId: 'c1', content: 'hi', messageType: 'text', metadata: { mentions: [] } })
  })

  it('puts the image address on image messages only, and the group id for groups', () => {
    expect(buildSendBody('c', 'x', 'group', 'u2', 'g1', 'image', 'https://i', null, 'cm1')).toEqual({
      conversationId: 'c',
      content: 'x',
      messageType: 'image',
      clientMsgId: 'cm1',
      imageUrl: 'https://i',
      groupId: 'g1',
    })
    expect(buildSendBody('c', 'x', 'user', 'u2', 'g1', 'text', 'https://i')).toEqual({ conversationId: 'c', content: 'x', messageType: 'text', receiverId: 'u2' })
  })
})

describe('messageAPI', () => {
  it('posts a text message and returns the stored message', async () => {
    silentRequest.mockResolvedValue({ code: 200, data: { id: 'srv1', timestamp: 5 } })
    const result = await messageAPI.sendTextMessage('c1', 'hi', 'user', 'u2')
    expect(lastCall()).toMatchObject({ url: '/messages/send', method: 'POST', data: { conversationId: 'c1', content: 'hi', receiverId: 'u2' } })
    expect(result).toMatchObject({ success: true, data: { id: 'srv1' } })
  })

  it.each([
    ['service text', httpError(403, { message: '您已被禁言' }), '您已被禁言', 403],
    ['transport text', Object.assign(new Error('Network Error'), { code: 'ERR_NETWORK' }), 'Network Error', undefined],
    ['fixed text', {}, '发送消息失败', undefined],
  ])('never throws; a failure carries the %s and the status', async (_label, error, message, status) => {
    silentRequest.mockRejectedValue(error)
    const result = await messageAPI.sendTextMessage('c1', 'hi')
    expect(result).toEqual(status === undefined ? { success: false, message } : { success: false, message, statusCode: status })
  })

  it('asks for history pages with message types only when given', async () => {
    await messageAPI.getMessageHistory('c1')
    expect(lastCall().params).toEqual({ conversationId: 'c1', page: 1, limit: 20 })
    await messageAPI.getMessageHistory('c1', 2, 50, ['image', 'video'])
    expect(lastCall().params).toEqual({ conversationId: 'c1', page: 2, limit: 50, messageTypes: 'image,video' })
    await messageAPI.getMessageHistory('c1', 1, 20, [])
    expect(lastCall().params).not.toHaveProperty('messageTypes')
  })

  it('sends context and cursor forms', async () => {
    await messageAPI.getMessageContext('c1', 'm9')
    expect(lastCall().params).toEqual({ conversationId: 'c1', messageId: 'm9', before: 30, after: 30 })
    await messageAPI.getMessageHistoryCursor('c1', { limit: 50, afterTimestamp: 1000 })
    expect(lastCall().params).toEqual({ conversationId: 'c1', limit: 50, afterTimestamp: 1000 })
  })

  it('encodes ids standing in paths', async () => {
    await messageAPI.markMessageRead('../auth/x?y=1')
    expect(lastCall().url).toBe('/messages/..%2Fauth%2Fx%3Fy%3D1/read')
    await messageAPI.refreshAnonymousIdentity('g/1')
    expect(lastCall().url).toBe('/groups/g%2F1/anonymous-identity/refresh')
  })

  it('sends files as form data without a JSON content type', async () => {
    await messageAPI.sendFileMessage('c1', { file: new Blob(['x']), type: 'file' })
    const call = lastCall()
    expect(call.data).toBeInstanceOf(FormData)
    expect((call.data as FormData).get('conversationType')).toBe('user')
    expect(call.headers).toEqual({})
  })

  it("keeps the reply's data of a failed identity refresh", async () => {
    silentRequest.mockRejectedValue(httpError(429, { message: '太频繁', data: { retryAfter: 30 } }))
    expect(await messageAPI.refreshAnonymousIdentity('g1')).toEqual({ success: false, message: '太频繁', statusCode: 429, data: { retryAfter: 30 } })
  })
})

describe('conversationAPI', () => {
  it('marks list requests that skip the browsing history', async () => {
    await conversationAPI.getConversations({ skipBrowsingHistory: true, enterpriseId: 'e1', page: 2 })
    expect(lastCall()).toMatchObject({ params: { page: 2, enterpriseId: 'e1' }, headers: { 'X-Skip-Browsing-History': '1' } })
    await conversationAPI.getConversations({ page: 1 })
    expect(lastCall().headers).toBeUndefined()
  })

  it('answers unread-by-enterprise without a request when there is no enterprise', async () => {
    expect(await conversationAPI.getConversationsUnreadByEnterprise()).toEqual({ success: true, data: {}, message: '' })
    expect(silentRequest).not.toHaveBeenCalled()
  })

  it('treats a service without the unread-by-enterprise route as no counts', async () => {
    setEnterprisePresenceSource(() => true)
    silentRequest.mockRejectedValue(httpError(404, { message: 'Cannot GET /messages/conversations/unread-by-enterprise' }))
    expect(await conversationAPI.getConversationsUnreadByEnterprise()).toEqual({ success: true, data: {}, message: '' })
    silentRequest.mockRejectedValue(httpError(500, { message: 'boom' }))
    expect(await conversationAPI.getConversationsUnreadByEnterprise()).toMatchObject({ success: false, message: 'boom' })
    silentRequest.mockResolvedValue({ code: 200 })
    expect((await conversationAPI.getConversationsUnreadByEnterprise()).data).toEqual({})
  })

  it('asks for bot commands only when asked', async () => {
    await conversationAPI.getConversation('c1', { includeGroupBotCommands: true })
    expect(lastCall().params).toEqual({ include_group_bot_commands: 1 })
    await conversationAPI.getConversation('c1')
    expect(lastCall().params).toBeUndefined()
  })

  it('takes a bare reply with a conversation id as the created conversation', async () => {
    silentRequest.mockResolvedValue({ conversationId: 'c7', type: 'private' })
    expect(await conversationAPI.createPrivateConversation('u2')).toEqual({ success: true, data: { conversationId: 'c7', type: 'private' }, message: '会话创建成功' })
  })

  it.each([
    ['Success', true, '已开启消息免打扰'],
    [undefined, false, '已关闭消息免打扰'],
    ['已设置', true, '已设置'],
  ])('mute reply %j shows %s', async (serviceText, isMuted, shown) => {
    silentRequest.mockResolvedValue({ code: 200, message: serviceText })
    const result = await conversationAPI.muteConversation('c1', isMuted)
    expect(lastCall()).toMatchObject({ url: '/messages/conversations/c1/mute', method: 'PUT', data: { isMuted } })
    expect(result.message).toBe(shown)
  })

  it('uses the fixed texts of pin, clear and delete', async () => {
    silentRequest.mockResolvedValue({ code: 200 })
    expect((await conversationAPI.pinConversation('c1', true)).message).toBe('会话已置顶')
    expect((await conversationAPI.pinConversation('c1', false)).message).toBe('已取消置顶')
    expect((await conversationAPI.clearConversationMessages('c1')).message).toBe('聊天记录已清空')
    expect(lastCall().params).toEqual({ onlySelf: 'false' })
    silentRequest.mockRejectedValue({})
    expect(await conversationAPI.deleteConversation('c1')).toEqual({ success: false, message: '删除失败' })
  })

  it('marks read with notifyOthers and searches with the keyword', async () => {
    await conversationAPI.markConversationAsRead('c1')
    expect(lastCall()).toMatchObject({ url: '/messages/conversations/c1/read', data: { notifyOthers: true } })
    await conversationAPI.searchConversations('abc', { limit: 5 })
    expect(lastCall()).toMatchObject({ url: '/messages/conversations/search', params: { limit: 5, keyword: 'abc' } })
  })
})
