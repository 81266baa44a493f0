// The feed's list and what changes it: keyset pages, the context around a focused moment, likes,
// comment pages, comments, deletion, visibility and favourites. The page supplies the services
// (so tests hand in their own) and draws the state.
import { ref, shallowRef, type Ref } from 'vue'
import type { ApiResult } from '@/core/apiResult'
import type { FeedPage, CommentPage, LikeReply, momentAPI as MomentAPI } from './api'
import {
  authorIdOf,
  commentIdOf,
  commentTotal,
  mergeMoments,
  normalizeMoment,
  resolveMomentsContentFilterMessage,
  type Moment,
  type MomentComment,
  type Translate,
} from './moment'

export const FEED_PAGE = 10
export const COMMENT_PAGE = 50

export interface FeedDeps {
  api: typeof MomentAPI
  t: Translate
  toast: { success(m: string): unknown; error(m: string): unknown }
  isBlacklisted(id: string): boolean
  logBlocked(userId: string): void
  me(): { id: string; name: string }
  /** The target user: none on the friends' feed. */
  target(): string
}

export function useMomentFeed(deps: FeedDeps) {
  const moments: Ref<Moment[]> = shallowRef([])
  const hasMore = ref(false)
  const initialLoading = ref(false)
  const pageLoading = ref(false)
  const loadError = ref(false)
  const contextMode = ref(false)
  const hasOlder = ref(false)
  const hasNewer = ref(false)
  const focusedId = ref('')
  const cover = ref('')
  const likeBusy = new Set<string>()
  const commentBusy = new Set<string>()

  const { api, t, toast } = deps

  /** Replaces one moment with a changed copy, so the list is a new array each time. */
  function patch(id: string, change: Partial<Moment> | ((m: Moment) => Partial<Moment>)): void {
    moments.value = moments.value.map((m) => (m.id === id ? { ...m, ...(typeof change === 'function' ? change(m) : change) } : m))
  }
  const find = (id: string) => moments.value.find((m) => m.id === id)

  function keep(list: unknown, log: boolean): Moment[] {
    const out: Moment[] = []
    for (const raw of Array.isArray(list) ? list : []) {
      const author = authorIdOf(raw)
      if (author && deps.isBlacklisted(author)) {
        if (log) deps.logBlocked(author)
        continue
      }
      out.push(normalizeMoment(raw))
    }
    return out
  }

  async function loadFeed(reset: boolean): Promise<void> {
    if ((initialLoading.value || pageLoading.value) && !reset) return
    const target = deps.target()
    const loadingFlag = reset ? initialLoading : pageLoading
    loadingFlag.value = true
    try {
      const params: Record<string, unknown> = { limit: FEED_PAGE }
      const last = moments.value[moments.value.length - 1]
      if (!reset && last) {
        params.before = last.timestamp
        params.beforeId = last.id
      }
      const reply = target ? await api.getUserMoments(target, params) : await api.getMoments(params)
      if (!reply.success) throw new Error(reply.message)
      const data = (reply.data ?? {}) as FeedPage
      if (target) {
        const first = Array.isArray(data.moments) ? (data.moments[0] as Moment | undefined) : undefined
        const found =
          data.ownerProfile?.momentsCoverRaw || data.ownerProfile?.momentsCover || first?.momentsCoverRaw || first?.momentsCover
        if (found) cover.value = found
      }
      const page = keep(data.moments, true)
      moments.value = reset ? mergeMoments([], page) : mergeMoments(moments.value, page)
      hasMore.value = data.hasMore === true
      loadError.value = false
      if (reset) contextMode.value = false
    } catch (e) {
      if (reset) {
        loadError.value = true
        toast.error((e instanceof Error && e.message) || t('moments.loadFailed'))
      }
      hasMore.value = false
    } finally {
      loadingFlag.value = false
    }
  }

  /** Shows a moment in its surroundings; false when the reply does not hold it. */
  async function focus(id: string): Promise<boolean> {
    if (!id || focusedId.value === id) return false
    const reply = await api.getMomentContext(id, { before: 2, after: 2 })
    if (!reply.success) return false
    const data = (reply.data ?? {}) as FeedPage
    const list = keep(data.moments, false)
    if (!list.some((m) => m.id === id)) return false
    focusedId.value = id
    moments.value = mergeMoments([], list)
    contextMode.value = true
    hasOlder.value = data.context?.hasOlder === true
    hasNewer.value = data.context?.hasNewer === true
    hasMore.value = hasNewer.value
    return true
  }

  function endContext(): void {
    contextMode.value = false
    focusedId.value = ''
  }

  async function loadAround(older: boolean): Promise<number> {
    if (pageLoading.value) return 0
    const anchor = older ? moments.value[0] : moments.value[moments.value.length - 1]
    if (!anchor) return 0
    pageLoading.value = true
    try {
      const reply = await api.getMomentContext(anchor.id, older ? { before: 5, after: 0 } : { before: 0, after: 5 })
      if (!reply.success) return 0
      const data = (reply.data ?? {}) as FeedPage
      const list = keep(data.moments, false).filter((m) => m.id !== anchor.id)
      const before = moments.value.length
      moments.value = mergeMoments(moments.value, list, older)
      if (older) hasOlder.value = data.context?.hasOlder === true
      else {
        hasNewer.value = data.context?.hasNewer === true
        hasMore.value = hasNewer.value
      }
      return moments.value.length - before
    } finally {
      pageLoading.value = false
    }
  }

  async function toggleLike(m: Moment): Promise<void> {
    if (likeBusy.has(m.id)) return
    likeBusy.add(m.id)
    try {
      const reply: ApiResult<LikeReply> = m.isLiked ? await api.unlikeMoment(m.id) : await api.likeMoment(m.id)
      if (!reply.success) {
        toast.error(reply.message || t('moments.operationFailed'))
        return
      }
      if (!reply.data) return
      const liked = reply.data.liked === true
      const me = deps.me()
      patch(m.id, (cur) => {
        const others = cur.likes.filter((l) => String(l.userId) !== me.id)
        return {
          isLiked: liked,
          likeCount: Number(reply.data?.likeCount ?? cur.likeCount) || 0,
          likes: liked ? [{ userId: me.id, name: me.name }, ...others] : others,
        }
      })
    } finally {
      likeBusy.delete(m.id)
    }
  }

  async function fetchComments(m: Moment, page: number): Promise<void> {
    if (commentBusy.has(m.id)) return
    commentBusy.add(m.id)
    patch(m.id, { _commentsLoadingMore: true })
    try {
      const reply: ApiResult<CommentPage> = await api.getMomentComments(m.id, { page, limit: COMMENT_PAGE })
      if (!reply.success) {
        toast.error(reply.message || t(page === 1 ? 'moments.loadCommentsFailed' : 'moments.loadMoreCommentsFailed'))
        return
      }
      const list = Array.isArray(reply.data?.comments) ? reply.data.comments : []
      patch(m.id, (cur) => ({
        comments: page === 1 ? list : [...cur.comments, ...list],
        commentCount: typeof reply.data?.total === 'number' ? reply.data.total : cur.commentCount,
        _commentsPage: page,
        _allCommentsLoaded: reply.data?.hasMore !== true,
        _commentsExpanded: true,
      }))
    } finally {
      commentBusy.delete(m.id)
      patch(m.id, { _commentsLoadingMore: false })
    }
  }

  async function toggleComments(m: Moment): Promise<void> {
    if (m._commentsExpanded) return patch(m.id, { _commentsExpanded: false })
    if (m._allCommentsLoaded) return patch(m.id, { _commentsExpanded: true })
    await fetchComments(m, 1)
  }

  const loadMoreComments = (m: Moment) => fetchComments(m, (m._commentsPage ?? 1) + 1)

  /** Sends a comment; true when it went. */
  async function sendComment(m: Moment, text: string, reply?: { commentId?: string; userId?: string }): Promise<boolean> {
    const content = text.trim()
    if (!content) return false
    const body: { content: string; replyToCommentId?: string; replyToUserId?: string } = { content }
    if (reply?.commentId) body.replyToCommentId = reply.commentId
    if (reply?.userId) body.replyToUserId = reply.userId
    const result = await api.commentMoment(m.id, body)
    if (!result.success || !result.data) {
      toast.error(resolveMomentsContentFilterMessage(result.message, t, 'moments.commentFailed'))
      return false
    }
    const added = result.data
    patch(m.id, (cur) => ({ comments: [...cur.comments, added], commentCount: commentTotal(cur) + 1 }))
    toast.success(t('moments.commentSuccess'))
    return true
  }

  async function removeComment(m: Moment, c: MomentComment): Promise<boolean> {
    const id = commentIdOf(c)
    const reply = await api.deleteComment(id)
    if (!reply.success) {
      toast.error(reply.message || t('moments.deleteCommentFailed'))
      return false
    }
    patch(m.id, (cur) => ({
      comments: cur.comments.filter((x) => commentIdOf(x) !== id),
      commentCount: Math.max(0, commentTotal(cur) - 1),
    }))
    toast.success(t('moments.deleteCommentSuccess'))
    return true
  }

  async function deleteMoment(m: Moment): Promise<void> {
    if (!m.id) {
      toast.error(t('moments.momentIdMissing'))
      return
    }
    const reply = await api.deleteMoment(m.id)
    if (!reply.success) {
      toast.error(reply.message || t('moments.operationFailed'))
      return
    }
    moments.value = moments.value.filter((x) => x.id !== m.id)
    toast.success(t('moments.deleteSuccessToast'))
  }

  async function changeVisibility(m: Moment, visibility: Moment['visibility']): Promise<boolean> {
    if ((m.visibility ?? 'public') === visibility || !visibility) return true
    const reply = await api.updateMoment(m.id, { visibility })
    if (!reply.success) {
      toast.error(reply.message)
      return false
    }
    patch(m.id, { visibility })
    toast.success(t('moments.visibilityUpdated'))
    return true
  }

  async function toggleFavorite(m: Moment): Promise<void> {
    const reply = m.isFavorited ? await api.unfavoriteMoment(m.id) : await api.favoriteMoment(m.id)
    if (!reply.success) {
      toast.error(reply.message || t('moments.operationFailed'))
      return
    }
    patch(m.id, { isFavorited: !m.isFavorited })
    toast.success(t(m.isFavorited ? 'moments.unfavoriteSuccessToast' : 'moments.favoriteSuccessToast'))
  }

  function prepend(raw: unknown): void {
    moments.value = mergeMoments([normalizeMoment(raw)], moments.value)
  }

  return {
    moments,
    hasMore,
    initialLoading,
    pageLoading,
    loadError,
    contextMode,
    hasOlder,
    hasNewer,
    focusedId,
    cover,
    find,
    loadFeed,
    focus,
    endContext,
    loadAround,
    toggleLike,
    toggleComments,
    loadMoreComments,
    sendComment,
    removeComment,
    deleteMoment,
    changeVisibility,
    toggleFavorite,
    prepend,
  }
}

export type MomentFeed = ReturnType<typeof useMomentFeed>
