import { describe, expect, it } from 'vitest'
import { chatBarTools, relatedTicketOf, visitorSendBlockKey, type BarTools } from './chatBarRules'

const on = (tools: BarTools) => (Object.keys(tools) as (keyof BarTools)[]).filter((k) => tools[k]).sort()

describe('the agent bar of a visitor chat', () => {
  const base = { me: 'me', role: 'agent', assignStrategy: 'manual', relatedTicket: null }
  it.each([
    ['pending, manual domain', { status: 'pending', domainId: 'd' }, {}, ['claim']],
    ['pending, roundRobin domain', { status: 'pending', domainId: 'd' }, { assignStrategy: 'roundRobin' }, []],
    ['pending without a domain', { status: 'pending' }, { assignStrategy: 'roundRobin' }, ['claim']],
    ['active and mine', { status: 'active', currentAgentId: 'me', visitorId: 'v' }, {}, ['close', 'escalate', 'pin', 'rate', 'transfer', 'visitor']],
    ['transferred to me, rating pending', { status: 'transferred', currentAgentId: 'me', satisfactionStatus: 'pending' }, {}, ['close', 'escalate', 'pin', 'transfer']],
    ['active, another agent, I am agent', { status: 'active', currentAgentId: 'x' }, {}, []],
    ['active, another agent, I am admin', { status: 'active', currentAgentId: 'x' }, { role: 'admin' }, ['join']],
    ['reopened, another agent, I am owner', { status: 'reopened', currentAgentId: 'x' }, { role: 'owner' }, ['join']],
    ['closed, was mine', { status: 'closed', currentAgentId: 'me' }, { role: 'admin' }, []],
  ])('%s', (_name, block, over, expected) => {
    expect(on(chatBarTools({ ...base, ...over, block }))).toEqual(expected)
  })

  it('offers escalation again beside a closed related ticket, not beside an open one', () => {
    const block = { status: 'active', currentAgentId: 'me' }
    const tools = (status: string) => chatBarTools({ ...base, block, relatedTicket: { status } })
    expect(tools('closed')).toMatchObject({ escalate: true, ticketChip: true })
    expect(tools('in_progress')).toMatchObject({ escalate: false, ticketChip: true })
  })

  it.each([
    [{ status: 'closed', currentAgentId: 'me' }, 'chat.customerService.sessionClosed'],
    [{ status: 'pending' }, 'chat.customerService.claimToSend'],
    [{ status: 'active', currentAgentId: 'x' }, 'chat.customerService.onlyCurrentAgentCanSend'],
    [{ status: 'active', currentAgentId: 'me' }, ''],
  ])('shuts the composer of %j with %s', (block, key) => {
    expect(visitorSendBlockKey(block, 'me')).toBe(key)
  })

  it('finds the related ticket by source or related chats', () => {
    const tickets = [{ id: '1', sourceConversationId: 'other' }, { id: '2', relatedConversationIds: ['c'] }, { id: '3', sourceConversationId: 'c' }]
    expect(relatedTicketOf(tickets, 'c')?.id).toBe('2')
    expect(relatedTicketOf(tickets, 'none')).toBeNull()
  })
})
