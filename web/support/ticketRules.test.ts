import { describe, expect, it } from 'vitest'
import { canComment, ticketActions } from './ticketRules'

describe('ticket actions', () => {
  it.each([
    ['open, nobody', { status: 'open' }, ['claim']],
    ['open, me', { status: 'open', assigneeId: 'me' }, ['claim', 'transfer', 'close']],
    ['in progress, me', { status: 'in_progress', assigneeId: 'me' }, ['transfer', 'pendingCustomer', 'resolve', 'close']],
    ['in progress, other', { status: 'in_progress', assigneeId: 'x' }, []],
    ['pending customer, me', { status: 'pending_customer', assigneeId: 'me' }, ['transfer', 'resolve', 'close']],
    ['resolved, other', { status: 'resolved', assigneeId: 'x' }, ['reopen']],
    ['resolved, me', { status: 'resolved', assigneeId: 'me' }, ['transfer', 'close', 'reopen']],
    ['reopened, other', { status: 'reopened', assigneeId: 'x' }, []],
    ['reopened, me', { status: 'reopened', assigneeId: 'me' }, ['claim', 'transfer', 'resolve', 'close']],
    ['closed, me', { status: 'closed', assigneeId: 'me' }, ['reopen']],
  ])('%s', (_name, ticket, expected) => {
    expect(ticketActions(ticket, 'me')).toEqual(expected)
  })

  it.each([
    [{ status: 'open', creatorId: 'me' }, true],
    [{ status: 'open', creatorId: 'x' }, false],
    [{ status: 'in_progress', assigneeId: 'me', creatorId: 'x' }, true],
    [{ status: 'closed', assigneeId: 'me', creatorId: 'me' }, false],
  ])('comment box for %j: %s', (ticket, shown) => {
    expect(canComment(ticket, 'me')).toBe(shown)
  })
})
