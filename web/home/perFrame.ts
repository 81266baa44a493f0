// A view of a value that may change many times between two frames: a backlog changes the
// conversation list once per message, thousands of times a second, while the screen shows it at
// most once a frame. The view takes the newest value once per animation frame, so the rows are
// rendered as often as they can be seen to change rather than once per message.
import { getCurrentScope, onScopeDispose, ReactiveEffect, shallowRef, type Ref } from 'vue'
import { afterNextFrame, animationFrames, tasksAfterFrames, type FrameClock } from '@/core/frameBatch'

export type { FrameClock }
export { afterNextFrame, tasksAfterFrames }

export interface FollowOptions<T = unknown> {
  /**
   * While changes keep coming, the view is taken at most this often (ms); a change after a quiet
   * spell still shows on the next frame. A list whose every row changes in a burst is then
   * rendered a few times a second instead of every frame.
   */
  atMostEveryMs?: number
  /**
   * The share of the page's time the view's updates may take while changes keep coming: the gap
   * after an update grows to its cost (from taking the value until the frame is drawn) divided by
   * this share, up to `longestGapMs`. Rows that are costly to draw (a slow host, a loaded machine)
   * are then drawn less often instead of taking the page's time from the work that changes them.
   */
  busyShare?: number
  /** The most the gap grows to under `busyShare` (ms). */
  longestGapMs?: number
  now?: () => number
  /** Runs `fn` in a task after the current one, once its frame is drawn (for the cost of an update). */
  afterFrame?: (fn: () => void) => void
  /**
   * Whether a change to the view now shown is taken at once (at the end of the current task,
   * before anything is drawn) rather than at a frame: an empty list's first rows then reach the
   * frame that would have drawn it empty.
   */
  takeAtOnce?: (shown: T) => boolean
}

const nextTask = (fn: () => void): void => void setTimeout(fn, 0)

export function followPerFrame<T>(read: () => T, clock: FrameClock = animationFrames, options: FollowOptions<T> = {}): Readonly<Ref<T>> {
  const least = options.atMostEveryMs ?? 0
  const share = options.busyShare ?? 0
  const longest = Math.max(least, options.longestGapMs ?? 500)
  const now = options.now ?? (() => performance.now())
  const afterFrame = options.afterFrame ?? nextTask
  let pending: number | null = null
  let stopped = false
  let takenAt = -Infinity
  let gap = least
  // A change only asks for a frame: `read` runs there, once, and not for every change meanwhile
  // (a count computed over the whole list would otherwise be recomputed per message).
  const follow = new ReactiveEffect(read)
  const onFrame = () => {
    pending = null
    if (stopped) return
    if (gap > 0 && now() - takenAt < gap) {
      pending = clock.request(onFrame)
      return
    }
    const at = (takenAt = now())
    view.value = follow.run()
    if (share > 0) {
      afterFrame(() => {
        if (takenAt === at) gap = Math.min(longest, Math.max(least, (now() - at) / share))
      })
    }
  }
  let soon = false
  const takeNow = () => {
    soon = false
    if (stopped) return
    takenAt = now()
    view.value = follow.run()
  }
  follow.scheduler = () => {
    if (soon || pending !== null) return
    if (options.takeAtOnce?.(view.value)) {
      soon = true
      queueMicrotask(takeNow)
      return
    }
    pending = clock.request(onFrame)
  }
  const view = shallowRef(follow.run())
  if (getCurrentScope()) {
    onScopeDispose(() => {
      stopped = true
      follow.stop()
      if (pending !== null) clock.cancel(pending)
      pending = null
    })
  }
  return view
}
