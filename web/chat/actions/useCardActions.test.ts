import { afterEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { conversationAPI } from '@/messaging'
import { parseCardData, shareTarget, useCardActions } from './useCardActions'
import { setChatActionServices } from './services'
import { fakeDeps, message } from './testFakes'

afterEach(() => {
  setChatActionServices(null)
  vi.restoreAllMocks()
})

const share = (content: unknown, metadata: Record<string, unknown> = {}) => message({ messageType: 'share', content: content as string, metadata })

describe('shares', () => {
  it.each([
    ['an article id', share({ type: 'article', articleId: 'a1' }), { kind: 'route', path: '/article/a1' }],
    ['an article path in the URL', share('{}', { url: 'https://site.example/article/a9?x=1' }), { kind: 'route', path: '/article/a9' }],
    ['another http(s) page', share('{}', { url: 'https://news.example/story' }), { kind: 'external', url: 'https://news.example/story' }],
    ['a script address', share('{}', { url: 'javascript:alert(1)' }), { kind: 'none', notice: '无法打开该文章' }],
    ['a data address', share('{}', { url: 'data:text/html,<b>x</b>' }), { kind: 'none', notice: '无法打开该文章' }],
    ['nothing to open', share('{}'), { kind: 'none', notice: '无法打开该文章' }],
    ['a moment', share({ shareType: 'moment', momentId: 'p2' }), { kind: 'route', path: '/moments/p2' }],
    ['a moment without id', share({ shareType: 'moment' }), { kind: 'none', notice: '无法打开该动态' }],
  ])('%s', (_label, m, target) => {
    expect(shareTarget(m)).toEqual(target)
  })

  it('opens nothing for a share that is not http(s) and says so', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const f = fakeDeps()
    const cards = useCardActions({ conversationId: ref('c1'), isGroup: ref(false), groupId: ref(''), deps: f.deps })
    cards.openShareCard(share('{}', { url: 'javascript:alert(1)' }))
    expect(open).not.toHaveBeenCalled()
    expect(f.router.push).not.toHaveBeenCalled()
    expect(f.toast.warning).toHaveBeenCalledWith('无法打开该文章')
    cards.openShareCard(share('{}', { url: 'https://news.example/story' }))
    expect(open).toHaveBeenCalledWith('https://news.example/story', '_blank', 'noopener,noreferrer')
  })
})

describe('cards', () => {
  it('reads a card record, its kind from enterpriseName when untyped', () => {
    expect(parseCardData(message({ content: '{"userId":"u1","userName":"A"}' }))).toMatchObject({ type: 'friend', userId: 'u1' })
    expect(parseCardData(message({ content: '{"enterpriseName":"E","userId":"u1"}' }))).toMatchObject({ type: 'enterprise' })
    expect(parseCardData(message({ content: 'not json' }))).toBeNull()
  })

  function setup(friends: Record<string, unknown>[], choice: 'primary' | 'secondary' | null = null, isGroup = false) {
    setChatActionServices({ getContacts: async () => ({ success: true, message: '', data: { friends } }) })
    const f = fakeDeps()
    const ask = vi.fn(async (_o: { primary: string; secondary: string }) => choice)
    const cards = useCardActions({ conversationId: ref('c1'), isGroup: ref(isGroup), groupId: ref(isGroup ? 'g1' : ''), chooseCardAction: ask, deps: f.deps })
    return { f, cards, ask }
  }

  it('opens a chat with a friend, names the own card, and refuses a broken one', async () => {
    const create = vi.spyOn(conversationAPI, 'createPrivateConversation').mockResolvedValue({ success: true, message: '', data: { conversationId: 'pc1' } })
    const { f, cards } = setup([{ userId: 'u1' }])
    await cards.handleCardClick(message({ messageType: 'card', content: '{"type":"friend","userId":"u1","userName":"阿一"}' }))
    expect(create).toHaveBeenCalledWith('u1')
    expect(f.router.push.mock.calls[0][0]).toMatchObject({ path: expect.stringMatching(/^\/chat\//) })
    await cards.handleCardClick(message({ messageType: 'card', content: '{"type":"friend","userId":"me"}' }))
    expect(f.toast.info).toHaveBeenCalledWith('这是您自己的名片')
    await cards.handleCardClick(message({ messageType: 'card', content: '{' }))
    expect(f.toast.error).toHaveBeenCalledWith('名片数据格式错误')
    await cards.handleCardClick(message({ messageType: 'card', content: '{"type":"friend"}' }))
    expect(f.toast.warning).toHaveBeenCalledWith('名片信息不完整')
  })

  it("offers a stranger's card a friend request (from a group, with its id) or a temporary chat", async () => {
    const add = vi.fn(async () => ({ success: true, message: '', data: { status: 'pending' } }))
    const apply = setup([], 'primary', true)
    setChatActionServices({ addFriend: add })
    apply.f.dialogs.prompt.mockResolvedValue('  你好  ')
    await apply.cards.handleCardClick(message({ messageType: 'card', content: '{"type":"friend","userId":"u5","userName":"五"}' }))
    expect(apply.ask.mock.calls[0][0]).toMatchObject({ primary: 'chat.menu.applyFriend', secondary: 'chat.menu.tempChat' })
    expect(add).toHaveBeenCalledWith({ friendId: 'u5', source: 'group', requestMessage: '你好', groupId: 'g1' })
    expect(apply.f.toast.success).toHaveBeenCalledWith('chat.toast.friendRequestSent')

    vi.spyOn(conversationAPI, 'createPrivateConversation').mockResolvedValue({ success: true, message: '', data: {} })
    const temp = setup([], 'secondary')
    await temp.cards.handleCardClick(message({ messageType: 'card', content: '{"type":"friend","userId":"u6"}' }))
    expect(temp.f.toast.error).toHaveBeenCalledWith('创建会话失败：未返回会话ID')

    const dismissed = setup([], null)
    await dismissed.cards.handleCardClick(message({ messageType: 'card', content: '{"type":"friend","userId":"u7"}' }))
    expect(dismissed.f.router.push).not.toHaveBeenCalled()
    expect(dismissed.cards.cardAction.card).toBeNull()
  })

  it('sends a friend card as JSON with the display name', async () => {
    const { f, cards } = setup([{ userId: 'u1', nickname: '阿一', remark: '老同学', department: '研发', position: '工程师' }])
    await cards.openCardSelect()
    expect(cards.showCardSelect.value).toBe(true)
    expect(cards.friendLine(cards.friends.value[0])).toBe('研发 · 工程师')
    await cards.sendCardMessage(cards.friends.value[0])
    const sent = f.messageStore.sendMessage.mock.calls[0] as unknown as [{ messageType: string; content: string }]
    expect(sent[0].messageType).toBe('card')
    expect(JSON.parse(sent[0].content)).toMatchObject({ type: 'friend', userId: 'u1', userName: '老同学' })
    expect(f.toast.success).toHaveBeenCalledWith('名片发送成功')
  })
})
