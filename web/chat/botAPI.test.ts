import { afterEach, describe, expect, it } from 'vitest'
import { botAPI, setBotTransportForTests } from './botAPI'

afterEach(() => setBotTransportForTests(null))

describe('botAPI.invokeInlineCallback', () => {
  it('posts the snake-case body to /bots/callback', async () => {
    let seen: unknown
    setBotTransportForTests(async (options) => {
      seen = options
      return { success: true }
    })
    await botAPI.invokeInlineCallback({ conversationId: 'c1', messageId: 'm1', callbackData: 'go' })
    expect(seen).toMatchObject({ url: '/bots/callback', method: 'POST', data: { conversation_id: 'c1', message_id: 'm1', callback_data: 'go' } })
  })

  it.each([
    ['success true', { success: true }, true],
    ['success false wins over code 200', { success: false, code: 200, message: 'no' }, false],
    ['no success flag, code 200', { code: 200 }, true],
    ['no success flag, code 0', { code: 0 }, false],
    ['empty reply', null, false],
  ])('%s', async (_name, reply, ok) => {
    setBotTransportForTests(async () => reply)
    const result = await botAPI.invokeInlineCallback({ conversationId: 'c', messageId: 'm', callbackData: 'x' })
    expect(result.success).toBe(ok)
  })

  it('turns a thrown error into a failure with its text, else "请求失败"', async () => {
    setBotTransportForTests(async () => {
      throw new Error('boom')
    })
    expect(await botAPI.invokeInlineCallback({ conversationId: 'c', messageId: 'm', callbackData: 'x' })).toMatchObject({ success: false, message: 'boom' })
    setBotTransportForTests(async () => {
      throw {}
    })
    expect(await botAPI.invokeInlineCallback({ conversationId: 'c', messageId: 'm', callbackData: 'x' })).toMatchObject({ success: false, message: '请求失败' })
  })
})
