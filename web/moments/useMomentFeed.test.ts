import { describe, expect, it, vi } from 'vitest'
import type { ApiResult } from '@/core/apiResult'
import { useMomentFeed, type FeedDeps } from './useMomentFeed'

const ok = <T>(data: T): ApiResult<T> => ({ success: true, data, message: '' })
const post = (id: string, authorId = 'friend', extra: Record<string, unknown> = {}) => ({ id, authorId, content: id, timestamp: `t-${id}`, ...extra })

function setup(api: Partial<FeedDeps['api']>, blacklisted: string[] = []) {
  const toast = { success: vi.fn(), error: vi.fn() }
  const logBlocked = vi.fn()
  const feed = useMomentFeed({
    api: api as FeedDeps['api'],
    t: (k) => k,
    toast,
    isBlacklisted: (id) => blacklisted.includes(id),
    logBlocked,
    me: () => ({ id: 'me', name: 'Me' }),
    target: () => '',
  })
  return { feed, toast, logBlocked }
}

describe('loading the feed', () => {
  it('pages by the last moment, drops repeats and blacklisted authors (logging each once)', async () => {
    const getMoments = vi
      .fn()
      .mockResolvedValueOnce(ok({ moments: [post('a'), post('b', 'blocked'), post('c')], hasMore: true }))
      .mockResolvedValueOnce(ok({ moments: [post('c'), post('d')], hasMore: false }))
    const { feed, logBlocked } = setup({ getMoments }, ['blocked'])
    await feed.loadFeed(true)
    await feed.loadFeed(false)
    expect(getMoments.mock.calls[1][0]).toEqual({ limit: 10, before: 't-c', beforeId: 'c' })
    expect(feed.moments.value.map((m) => m.id)).toEqual(['a', 'c', 'd'])
    expect(logBlocked).toHaveBeenCalledTimes(1)
    expect(logBlocked).toHaveBeenCalledWith('blocked')
    expect(feed.hasMore.value).toBe(false)
  })

  it('a failed first page sets the error state and toasts; a failed next page only stops paging', async () => {
    const getMoments = vi
      .fn()
      .mockResolvedValueOnce({ success: false, message: 'down' })
      .mockResolvedValueOnce(ok({ moments: [post('a')], hasMore: true }))
      .mockResolvedValueOnce({ success: false, message: 'down again' })
    const { feed, toast } = setup({ getMoments })
    await feed.loadFeed(true)
    expect(feed.loadError.value).toBe(true)
    expect(toast.error).toHaveBeenCalledWith('down')
    await feed.loadFeed(true)
    await feed.loadFeed(false)
    expect(feed.moments.value.map((m) => m.id)).toEqual(['a'])
    expect(feed.hasMore.value).toBe(false)
    expect(toast.error).toHaveBeenCalledTimes(1)
  })
})

describe('focus', () => {
  it('leaves the feed unchanged when the context does not hold the focused moment', async () => {
    const getMoments = vi.fn().mockResolvedValue(ok({ moments: [post('a')], hasMore: false }))
    const getMomentContext = vi.fn().mockResolvedValue(ok({ moments: [post('x')], context: { hasOlder: true } }))
    const { feed } = setup({ getMoments, getMomentContext })
    await feed.loadFeed(true)
    expect(await feed.focus('z')).toBe(false)
    expect(feed.moments.value.map((m) => m.id)).toEqual(['a'])
    expect(feed.contextMode.value).toBe(false)
  })

  it('replaces the list with the context and loads older moments ahead of it', async () => {
    const getMomentContext = vi
      .fn()
      .mockResolvedValueOnce(ok({ moments: [post('n'), post('f'), post('o')], context: { hasOlder: true, hasNewer: false } }))
      .mockResolvedValueOnce(ok({ moments: [post('older'), post('n')], context: { hasOlder: false } }))
    const { feed } = setup({ getMomentContext })
    expect(await feed.focus('f')).toBe(true)
    expect(feed.contextMode.value).toBe(true)
    expect(feed.hasMore.value).toBe(false)
    await feed.loadAround(true)
    expect(getMomentContext.mock.calls[1]).toEqual(['n', { before: 5, after: 0 }])
    expect(feed.moments.value.map((m) => m.id)).toEqual(['older', 'n', 'f', 'o'])
    expect(feed.hasOlder.value).toBe(false)
  })
})

describe('likes and comments', () => {
  it('a like puts the own entry first; an unlike removes it', async () => {
    const getMoments = vi.fn().mockResolvedValue(ok({ moments: [post('a', 'friend', { likes: [{ userId: 'x', name: 'X' }], likeCount: 1 })] }))
    const likeMoment = vi.fn().mockResolvedValue(ok({ liked: true, likeCount: 2 }))
    const unlikeMoment = vi.fn().mockResolvedValue(ok({ liked: false, likeCount: 1 }))
    const { feed } = setup({ getMoments, likeMoment, unlikeMoment })
    await feed.loadFeed(true)
    await feed.toggleLike(feed.moments.value[0]!)
    expect(feed.moments.value[0]).toMatchObject({ isLiked: true, likeCount: 2, likes: [{ userId: 'me', name: 'Me' }, { userId: 'x' }] })
    await feed.toggleLike(feed.moments.value[0]!)
    expect(unlikeMoment).toHaveBeenCalledWith('a')
    expect(feed.moments.value[0]!.likes).toEqual([{ userId: 'x', name: 'X' }])
  })

  it('expanding fetches page one of 50, then further pages append', async () => {
    const three = [1, 2, 3].map((i) => ({ id: `c${i}`, content: 'x' }))
    const getMoments = vi.fn().mockResolvedValue(ok({ moments: [post('a', 'friend', { comments: three, commentCount: 120 })] }))
    const getMomentComments = vi
      .fn()
      .mockResolvedValueOnce(ok({ comments: Array.from({ length: 50 }, (_, i) => ({ id: `p1-${i}`, content: 'x' })), total: 120, hasMore: true }))
      .mockResolvedValueOnce(ok({ comments: [{ id: 'p2-0', content: 'x' }], total: 120, hasMore: false }))
    const { feed } = setup({ getMoments, getMomentComments })
    await feed.loadFeed(true)
    await feed.toggleComments(feed.moments.value[0]!)
    expect(getMomentComments).toHaveBeenCalledWith('a', { page: 1, limit: 50 })
    expect(feed.moments.value[0]).toMatchObject({ _commentsExpanded: true, _allCommentsLoaded: false, _commentsPage: 1 })
    await feed.loadMoreComments(feed.moments.value[0]!)
    expect(getMomentComments).toHaveBeenLastCalledWith('a', { page: 2, limit: 50 })
    expect(feed.moments.value[0]!.comments).toHaveLength(51)
    expect(feed.moments.value[0]!._allCommentsLoaded).toBe(true)
    // Collapsing and expanding again asks nothing more.
    await feed.toggleComments(feed.moments.value[0]!)
    await feed.toggleComments(feed.moments.value[0]!)
    expect(getMomentComments).toHaveBeenCalledTimes(2)
  })

  it('a filtered comment shows the comment text, not the publishing one', async () => {
    const getMoments = vi.fn().mockResolvedValue(ok({ moments: [post('a')] }))
    const commentMoment = vi.fn().mockResolvedValue({ success: false, message: 'comment_content_filtered' })
    const { feed, toast } = setup({ getMoments, commentMoment })
    await feed.loadFeed(true)
    expect(await feed.sendComment(feed.moments.value[0]!, ' hi ', { commentId: 'c1', userId: 'u1' })).toBe(false)
    expect(commentMoment).toHaveBeenCalledWith('a', { content: 'hi', replyToCommentId: 'c1', replyToUserId: 'u1' })
    expect(toast.error).toHaveBeenCalledWith('moments.commentContentFiltered')
  })
})
