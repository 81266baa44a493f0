import { describe, expect, it } from 'vitest'
import { buildUserInfoFromMessage, createDisplayNameResolver, isGenericUserPlaceholder, recordRuleName, toUserInfoWithEnterpriseDisplay, type ContactLike } from './displayName'

const contacts: Record<string, ContactLike> = {
  friend: { remark: ' Bestie ', nickname: 'Fren', username: 'fren1', enterpriseDisplayName: 'Fren (Sales)' },
  colleague: { nickname: 'Colly', username: 'colly', enterpriseDisplayName: 'Colly Work', relationship: 'colleague' },
  plain: { profile: { nickname: 'ProfNick' }, username: 'plain1' },
}
const members: Record<string, Record<string, Record<string, unknown>>> = {
  g1: {
    colleague: { groupNickname: 'Captain', nickname: 'ignored' },
    friend: { groupNickname: 'Not shown' },
    stranger: { nickname: 'Member Nick', username: 'mem' },
  },
}
const names = createDisplayNameResolver({
  getContact: (id) => contacts[id],
  getGroupMember: (g, id) => members[g]?.[id],
  getCurrentUser: () => ({ id: 'Me-1', username: 'me_user', profile: { nickname: ' My Nick ' } }),
})

describe('display names', () => {
  it('shows a remark in every context', () => {
    expect(names.getDisplayName('friend')).toBe('Bestie')
    expect(names.getDisplayName('friend', '', null, { friendScope: true })).toBe('Bestie')
    expect(names.getDisplayNameWithGroupContext('friend', { groupId: 'g1' })).toBe('Bestie')
    expect(names.getDisplayName('nobody', 'fb', { remark: 'Info remark', nickname: 'n' })).toBe('Info remark')
  })

  it('shows a group nickname in its group and the enterprise name elsewhere', () => {
    expect(names.getDisplayNameWithGroupContext('colleague', { groupId: 'g1' })).toBe('Captain')
    expect(names.getDisplayNameWithGroupContext('colleague', { groupId: 'g2' })).toBe('Colly Work')
    expect(names.getDisplayNameWithGroupContext('colleague', {})).toBe('Colly Work')
  })

  it('falls back inside a group: user info group nickname, enterprise name, member names', () => {
    expect(names.getDisplayNameWithGroupContext('stranger', { groupId: 'g1', userInfo: { groupNickname: 'From Info' } })).toBe('From Info')
    expect(names.getDisplayNameWithGroupContext('stranger', { groupId: 'g1', userInfo: { enterpriseDisplayName: 'Info Corp' } })).toBe('Info Corp')
    expect(names.getDisplayNameWithGroupContext('stranger', { groupId: 'g1' })).toBe('Member Nick')
    expect(names.getDisplayNameWithGroupContext('ghost', { groupId: 'g1', fallback: 'Ghost' })).toBe('Ghost')
  })

  it('uses the friend rule in friend scope and the colleague rule otherwise', () => {
    expect(names.getDisplayName('colleague', '', null, { friendScope: true })).toBe('Colly')
    expect(names.getDisplayName('colleague')).toBe('Colly Work')
    expect(names.getDisplayName('plain')).toBe('ProfNick')
  })

  it("names the signed-in user by the own profile, ids compared trimmed and case-blind", () => {
    expect(names.getDisplayName(' me-1 ')).toBe('My Nick')
    expect(names.getCurrentUserDisplayName('fb')).toBe('My Nick')
  })

  it('falls back to the record rule of the given info, then the fallback', () => {
    expect(names.getDisplayName('x', 'fb', { nickname: ' Nick ', username: 'u' })).toBe('Nick')
    expect(names.getDisplayName('x', ' fb ')).toBe('fb')
  })

  it('names a one-to-one conversation by its peer and a group by its name', () => {
    expect(names.getConversationDisplayName({ conversationType: 'group', name: 'Team', targetId: 'friend' })).toBe('Team')
    expect(names.getConversationDisplayName({ conversationType: 'user', name: 'Server name', targetId: 'colleague' })).toBe('Colly')
    expect(
      names.getConversationDisplayName({ conversationType: 'user', name: 'Server name', targetId: 'u9', participants: [{ userId: { _id: 'u9', nickname: 'Peer Nick' } }] }),
    ).toBe('Peer Nick')
    expect(names.getConversationDisplayName({ conversationType: 'user', name: 'Server name', targetId: 'u9' })).toBe('Server name')
  })

  it('resolves with anonymity, contacts only, and hidden placeholders', () => {
    expect(names.resolveUserDisplayName({ userId: 'friend', anonymousNickname: ' Masked ' })).toBe('Masked')
    expect(names.resolveUserDisplayName({ contact: contacts.colleague })).toBe('Colly Work')
    expect(names.resolveUserDisplayName({ contact: { ...contacts.colleague, relationship: 'friend' } })).toBe('Colly')
    expect(names.resolveUserDisplayName({ userId: 'u5', userInfo: { nickname: '用户' }, hideGenericPlaceholder: true })).toBe('')
    expect(names.resolveUserDisplayName({ userId: 'u5', userInfo: { nickname: '用户' } })).toBe('用户')
    expect(names.resolveUserDisplayName({ userId: 'u5', fallback: 'Guest', hideGenericPlaceholder: true, genericPlaceholderExtra: ['Guest'] })).toBe('')
    expect(names.resolvePeerUserDisplayName(null, 'colleague', '')).toBe('Colly')
  })

  it('names a group message sender: anonymous first, group rule, block, else 用户', () => {
    expect(names.senderDisplayName({ senderId: 'colleague', sender: { name: 'Block' }, metadata: { isAnonymous: true, anonymousProfile: { nickname: 'Anon Fox' } } }, 'g1')).toBe('Anon Fox')
    expect(names.senderDisplayName({ senderId: 'colleague', sender: { name: 'Block' }, metadata: {} }, 'g1')).toBe('Captain')
    expect(names.senderDisplayName({ senderId: 'ghost', sender: { username: 'ghosty' }, metadata: {} }, 'g1')).toBe('ghosty')
    expect(names.senderDisplayName({ senderId: 'ghost', metadata: {} }, 'g1')).toBe('用户')
  })

  it('survives a source that throws', () => {
    const broken = createDisplayNameResolver({
      getContact: () => {
        throw new Error('store gone')
      },
      getGroupMember: () => null,
      getCurrentUser: () => null,
    })
    expect(broken.getDisplayName('x', 'fb')).toBe('fb')
  })
})

describe('user info records', () => {
  it('builds info from messages and records', () => {
    expect(buildUserInfoFromMessage({ sender: { profile: { nickname: 'P' } }, senderName: 'S' })).toMatchObject({ nickname: 'P', name: 'S' })
    expect(buildUserInfoFromMessage({ senderName: 'Only' })).toEqual({ nickname: 'Only', name: 'Only' })
    expect(buildUserInfoFromMessage({})).toBeUndefined()
    expect(toUserInfoWithEnterpriseDisplay({ displayName: ' Corp Name ' }).enterpriseDisplayName).toBe('Corp Name')
    expect(recordRuleName({ groupNickname: ' ', nickname: 'N', name: 'x' })).toBe('N')
  })

  it.each([
    ['', true],
    ['对方', true],
    ['Unknown User', true],
    [' User ', true],
    ['Ann', false],
  ])('placeholder %j: %s', (name, generic) => {
    expect(isGenericUserPlaceholder(name)).toBe(generic)
  })
})
