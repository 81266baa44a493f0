import { afterEach, describe, expect, it } from 'vitest'
import { toConversation, toPushedSender } from './records'
import { registerDisplayNameSources } from './useDisplayName'

afterEach(() => registerDisplayNameSources({ getContact: () => undefined, getGroupMember: () => undefined, getCurrentUser: () => undefined }))

describe('bound record mappers', () => {
  it('shows a group the user left with the removal text', () => {
    registerDisplayNameSources({ getCurrentUser: () => ({ id: 'me' }) })
    const c = toConversation({ conversationId: 'g', type: 'group', preview: 'hi', participants: [{ userId: 'ME', isActive: false }] })
    expect(c.lastMessage).toBe('You have been removed from this group')
    expect(c.selfIsActive).toBe(false)
  })

  it('previews a system last message by its sentence and an image text by its label', () => {
    const system = toConversation({
      id: 'g',
      type: 'group',
      preview: '系统消息',
      lastMessage: { messageType: 'system', content: { system: { action: 'group_dissolve', data: { operatorName: 'Ann' } } } },
    })
    expect(system.lastMessage).toBe('Ann dissolved the group')
    expect(toConversation({ id: 'p', type: 'private', preview: 'https://cdn.test/x' }).lastMessage).toBe('[Image]')
  })

  it('names participants through the registered contact source', () => {
    registerDisplayNameSources({ getContact: (id) => (id === 'u2' ? { remark: 'Remarked' } : undefined) })
    const c = toConversation({ id: 'g', type: 'group', participants: [{ userId: 'u2' }, { userId: 'u3' }] })
    expect(c.participants?.map((p) => p.name)).toEqual(['Remarked', undefined])
  })

  it('names a pushed sender in the group context, else by the block', () => {
    registerDisplayNameSources({ getGroupMember: (g, id) => (g === 'g1' && id === 'u1' ? { groupNickname: 'Boss' } : undefined) })
    expect(toPushedSender({ senderId: 'u1', sender: { nickname: 'Nick' } }, 'g1').name).toBe('Boss')
    expect(toPushedSender({ senderId: 'u1', sender: { nickname: 'Nick' } }).name).toBe('Nick')
    expect(toPushedSender({ senderId: 'u1' })).toEqual({ id: 'u1' })
  })
})
