import { beforeEach, describe, expect, it, vi } from 'vitest'

const silentRequest = vi.fn()
vi.mock('@/core/request', () => ({ silentRequest: (o: unknown) => silentRequest(o) }))
vi.mock('@/core/i18n', () => ({ t: (k: string) => `<${k}>` }))
vi.mock('@/chat', () => ({ favoriteAPI: { addFavorite: vi.fn(), removeFavoriteByTarget: vi.fn() } }))

const { momentAPI, unwrapListData, momentFavorite } = await import('./api')

beforeEach(() => silentRequest.mockReset())

describe('unwrapListData', () => {
  it.each([
    ['plain', { success: true, data: { moments: [1] } }, { moments: [1] }],
    ['nested success', { success: true, data: { success: true, data: { moments: [2] } } }, { moments: [2] }],
    ['nested twice', { code: 200, data: { success: true, data: { data: { moments: [3] } } } }, { moments: [3] }],
    ['nested without success', { code: 200, data: { data: { moments: [4] } } }, { moments: [4] }],
  ])('%s', (_l, reply, want) => expect(unwrapListData(reply)).toEqual(want))
})

describe('commentMoment', () => {
  it.each([
    ['a valid comment', { code: 200, data: { id: 'c1', content: 'hi' } }, true, ''],
    ['data success false with its own message', { code: 200, data: { success: false, message: 'blocked words' } }, false, 'blocked words'],
    ['success without an id', { code: 200, message: 'odd reply', data: { content: 'hi' } }, false, 'odd reply'],
    ['success without an id or message', { code: 200, data: { content: 'hi' } }, false, '<moments.commentFailed>'],
  ])('%s', async (_l, reply, success, message) => {
    silentRequest.mockResolvedValue(reply)
    const r = await momentAPI.commentMoment('m1', { content: 'hi' })
    expect(r.success).toBe(success)
    if (!success) expect(r.message).toBe(message)
  })
})

describe('updateMoment', () => {
  it.each([
    ['处理器未找到', '<moments.visibilityUpdateServiceUnavailable>'],
    ['handler NOT found', '<moments.visibilityUpdateServiceUnavailable>'],
    ['可见范围无效', '可见范围无效'],
  ])('maps %s', async (text, want) => {
    silentRequest.mockResolvedValue({ code: 500, success: false, message: text })
    expect((await momentAPI.updateMoment('m', { visibility: 'public' })).message).toBe(want)
  })
})

describe('momentFavorite', () => {
  it('names the kind by video, then images, then text, and navigates to the focused feed', () => {
    const base = { id: 'm1', authorId: 'u', author: 'U', avatar: 'a', content: 'hello', likes: [], likeCount: 0, commentCount: 0, comments: [], isLiked: false }
    expect(momentFavorite({ ...base, images: [] }, 'm1')).toMatchObject({ subType: 'text', content: { thumbnail: '' } })
    expect(momentFavorite({ ...base, images: ['i1', 'i2'] }, 'm1')).toMatchObject({ subType: 'image', content: { urls: ['i1', 'i2'], thumbnail: 'i1' } })
    const v = momentFavorite({ ...base, images: ['i1'], video: { url: 'v', thumbnailUrl: 'th' } }, 'm1')
    expect(v).toMatchObject({ subType: 'video', content: { video: 'v', thumbnail: 'th' }, navigate: { url: '/moments?focusId=m1', query: { focusId: 'm1' } } })
  })
})
