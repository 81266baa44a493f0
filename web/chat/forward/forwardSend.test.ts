import { describe, expect, it, vi } from 'vitest'
import type { Message } from '@/models/message'
import { forwardPayloads, forwardResultToast, forwardToTargets, type ForwardSendInput } from './forwardSend'

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key)
const msg = (id: string, ts: number): Message => ({ id, conversationId: 'src', senderId: 'u1', senderName: 'Ann', content: id, messageType: 'text', status: 'sent', timestamp: ts, readBy: [], metadata: {} })

describe('forwarding to several conversations', () => {
  it('merge sends one chat record per target; one by one sends each message in time order', () => {
    const six = [3, 1, 2, 6, 5, 4].map((n) => msg(`m${n}`, 1_800_000_000_000 + n))
    const merged = forwardPayloads(six, 'merge', t)
    expect(merged).toHaveLength(1)
    expect(merged[0]).toMatchObject({ messageType: 'chat-record', metadata: { count: 6 } })
    expect((merged[0].metadata.summary as string[]).length).toBe(4)
    expect(forwardPayloads(six.slice(0, 3), 'one-by-one', t).map((p) => p.metadata.originalContent)).toEqual(['m1', 'm2', 'm3'])
    // One message is always a forward, whatever the mode says.
    expect(forwardPayloads([msg('x', 1)], 'merge', t)[0].messageType).toBe('forward')
  })

  it('sends one at a time; a target with any failed send counts as failed', async () => {
    let inFlight = 0
    let most = 0
    const send = vi.fn(async (input: ForwardSendInput) => {
      inFlight++
      most = Math.max(most, inFlight)
      await Promise.resolve()
      inFlight--
      if (input.conversationId === 'c2' && input.metadata.originalContent === 'm2') throw new Error('refused')
    })
    const payloads = forwardPayloads([msg('m1', 1), msg('m2', 2), msg('m3', 3)], 'one-by-one', t)
    const outcome = await forwardToTargets(['c1', 'c2'], payloads, send)
    expect(outcome).toEqual({ done: ['c1'], failed: ['c2'] })
    expect(most).toBe(1)
    expect(send).toHaveBeenCalledTimes(6)
    expect(forwardResultToast(outcome, t)).toEqual({ kind: 'warning', text: 'chat.toast.forwardPartialSuccess {"success":1,"fail":1}', close: true })
  })

  it.each<[string[], string[], string, boolean]>([
    [['a', 'b', 'c'], [], 'chat.toast.forwardSuccess {"n":3}', true],
    [[], ['a', 'b'], 'chat.toast.forwardFailed', false],
  ])('done %j failed %j → %s', (done, failed, text, close) => {
    expect(forwardResultToast({ done, failed }, t)).toMatchObject({ text, close })
  })
})
