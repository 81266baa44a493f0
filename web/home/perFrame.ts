// A view of a value that may change many times between two frames: a backlog changes the
// conversation list once per message, thousands of times a second, while the screen shows it at
// most once a frame. The view takes the newest value once per animation frame, so the rows are
// rendered as often as they can be seen to change rather than once per message.
import { getCurrentScope, onScopeDispose, ReactiveEffect, shallowRef, type Ref } from 'vue'
import { animationFrames, type FrameClock } from '@/core/frameBatch'

export type { FrameClock }

export function followPerFrame<T>(read: () => T, clock: FrameClock = animationFrames): Readonly<Ref<T>> {
  let pending: number | null = null
  let stopped = false
  // A change only asks for a frame: `read` runs there, once, and not for every change meanwhile
  // (a count computed over the whole list would otherwise be recomputed per message).
  const follow = new ReactiveEffect(read)
  follow.scheduler = () => {
    if (pending !== null) return
    pending = clock.request(() => {
      pending = null
      if (!stopped) view.value = follow.run()
    })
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
