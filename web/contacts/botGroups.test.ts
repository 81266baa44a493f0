import { describe, expect, it } from 'vitest'
import { addBotOutcome, addableGroups } from './botGroups'

describe('groups a bot can be added to', () => {
  it('keeps owned and run groups of the ordinary kind that still exist, in the given order', () => {
    const list = [
      { id: 'g1', name: 'Mine', role: 'owner', memberCount: 12, groupType: 'normal', status: 'active' },
      { groupId: 'g2', name: 'Run', role: 'admin', stats: { memberCount: 3 } },
      { id: 'g3', name: 'Member only', role: 'member' },
      { id: 'g4', name: 'No role', role: null },
      { id: 'g5', name: 'Enterprise', role: 'owner', groupType: 'enterprise' },
      { id: 'g6', name: 'Department', role: 'admin', groupType: 'department' },
      { id: 'g7', name: 'Gone', role: 'owner', status: 'disbanded' },
      { id: 'g8', name: 'Deleted', role: 'owner', status: 'deleted' },
      { id: 'g9', name: 'Paused', role: 'owner', status: 'inactive' },
      { name: 'No id', role: 'owner' },
      null,
      'g10',
    ]
    expect(addableGroups(list)).toEqual([
      { id: 'g1', name: 'Mine', avatar: '', role: 'owner', memberCount: 12 },
      { id: 'g2', name: 'Run', avatar: '', role: 'admin', memberCount: 3 },
      { id: 'g9', name: 'Paused', avatar: '', role: 'owner', memberCount: 0 },
    ])
  })
})

describe('the answer to adding a bot', () => {
  it.each([
    [{ success: true, data: { invitedCount: 1 }, message: '已添加成员' }, { kind: 'added' }],
    [{ success: true, data: {} }, { kind: 'added' }],
    [{ success: false, message: '该用户已经是群成员' }, { kind: 'already' }],
    [{ success: false, message: 'User is ALREADY a member' }, { kind: 'already' }],
    [{ success: true, data: { invitedCount: 0 }, message: '机器人已经是群成员' }, { kind: 'already' }],
    // Nobody invited (already in, or on the group's blacklist): never reported as added.
    [{ success: true, data: { invitedCount: 0 }, message: '没有可添加的成员' }, { kind: 'notAdded', message: '没有可添加的成员' }],
    [{ success: false, message: '群主已关闭成员邀请' }, { kind: 'failed', message: '群主已关闭成员邀请' }],
    [{ success: false }, { kind: 'failed', message: '' }],
  ])('%j → %j', (reply, outcome) => {
    expect(addBotOutcome(reply)).toEqual(outcome)
  })
})
