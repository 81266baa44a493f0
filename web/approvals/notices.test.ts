import { describe, expect, it } from 'vitest'
import { isApprovalNoticeEvent, noticeMessage, noticeTarget, noticeTitle, requestTitleOf, type ApprovalNotice } from './notices'
import { zhTexts } from './testTexts'

const texts = zhTexts()
const notice = (over: Partial<ApprovalNotice> = {}, metadata: Record<string, unknown> = {}): ApprovalNotice => ({
  id: 'n1',
  type: 'approval.update',
  title: 'own title',
  body: 'own body',
  ...over,
  payload: { metadata, ...(over.payload ?? {}) },
})

describe('notice title', () => {
  it.each([
    ['a catalogue key of the metadata, with the old prefix', notice({}, { titleKey: 'features.approvals.notifications.title', decision: 'approved' }), '审批通知'],
    ['an unknown key falls to the decision', notice({}, { titleKey: 'nope.key', decision: 'rejected' }), '已拒绝'],
    ['approved', notice({}, { decision: 'approved' }), '已通过'],
    ["the approver's turn by type", notice({ type: 'approval.turn' }), '审批提醒'],
    ["the approver's turn by kind", notice({ type: 'other' }, { kind: 'approver_turn' }), '审批提醒'],
    ['else its own title', notice(), 'own title'],
    ['else the default', notice({ title: '' }), '审批通知'],
  ])('%s', (_, n, expected) => expect(noticeTitle(n, texts)).toBe(expected))
})

describe('notice message', () => {
  it('finds the request title in the body when the metadata has none', () => {
    const n = notice({ body: '审批「Trip」已通过' }, { decision: 'approved' })
    expect(requestTitleOf(n)).toBe('Trip')
    expect(noticeMessage(n, texts)).toBe('审批「Trip」已全部通过')
  })

  it.each([
    ['审批"Q3 budget"待处理', 'Q3 budget'],
    ['Your approval “Laptop” was updated', 'Laptop'],
    ['APPROVAL "Desk"', 'Desk'],
    ['nothing quoted here', ''],
  ])('reads the title from %j', (body, expected) => {
    expect(requestTitleOf(notice({ body }))).toBe(expected)
  })

  it.each([
    ["the approver's turn with names", notice({ type: 'approval.turn' }, { requestTitle: 'Trip', applicantName: 'Amy' }), 'Amy 发起了审批：Trip'],
    ['a rejection naming the approver', notice({}, { decision: 'rejected', requestTitle: 'Trip', approverName: 'Bob' }), 'Bob 已拒绝审批「Trip」'],
    ['an update without a title', notice({ body: 'plain' }), '您的审批进度已更新'],
    ['a metadata key with the old prefix', notice({}, { messageKey: 'features.approvals.notifications.approverTurnMessage' }), '有新的审批等待您处理'],
    ['a key the catalogue lacks shows the body', notice({}, { messageKey: 'approvals.notifications.noSuchKey' }), 'own body'],
    ['no rule at all shows the body', notice({ type: 'misc' }), 'own body'],
  ])('%s', (_, n, expected) => expect(noticeMessage(n, texts)).toBe(expected))
})

describe('notice routing', () => {
  it('opens the request of the metadata, else of the payload, else the hub', () => {
    expect(noticeTarget(notice({}, { requestId: 'r1' }))).toBe('/approval/r1')
    expect(noticeTarget({ payload: { requestId: 'r2' } })).toBe('/approval/r2')
    expect(noticeTarget({})).toBe('/approvals')
  })

  it('reloads on approval events other than join applications', () => {
    expect(isApprovalNoticeEvent({ type: 'approval.turn' })).toBe(true)
    expect(isApprovalNoticeEvent({ type: 'approval.turn', payload: { kind: 'enterprise.join_application' } })).toBe(false)
    expect(isApprovalNoticeEvent({ type: 'enterprise.removed' })).toBe(false)
  })
})
