// A view of a value that may change many times between two frames: a backlog changes the
// conversation list once per message, thousands of times a second, while the screen shows it at
// most once a frame. The view takes the newest value once per animation frame, so the rows are
// rendered as often as they can be seen to change rather than once per message.
import { getCurrentScope, onScopeDispose, ReactiveEffect, shallowRef, type Ref } from 'vue'
import { animationFrames, type FrameClock } from '@/core/frameBatch'

export type { FrameClock }

export interface FollowOptions {
  /**
   * While changes keep coming, the view is taken at most this often (ms); a change after a quiet
   * spell still shows on the next frame. A list whose every row changes in a burst is then
   * rendered a few times a second instead of every frame.
   */
  atMostEveryMs?: number
  now?: () => number
}

export function followPerFrame<T>(read: () => T, clock: FrameClock = animationFrames, options: FollowOptions = {}): Readonly<Ref<T>> {
  const gap = options.atMostEveryMs ?? 0
  const now = options.now ?? (() => performance.now())
  let pending: number | null = null
  let stopped = false
  let takenAt = -Infinity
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
    takenAt = now()
    view.value = follow.run()
  }
  follow.scheduler = () => {
    if (pending === null) pending = clock.request(onFrame)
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
