// A view of a value that may change many times between two frames: a backlog changes the
// conversation list once per message, thousands of times a second, while the screen shows it at
// most once a frame. The view takes the newest value once per animation frame, so the rows are
// rendered as often as they can be seen to change rather than once per message.
import { getCurrentScope, onScopeDispose, shallowRef, watch, type Ref } from 'vue'
import { animationFrames, type FrameClock } from '@/core/frameBatch'

export type { FrameClock }

export function followPerFrame<T>(read: () => T, clock: FrameClock = animationFrames): Readonly<Ref<T>> {
  const view = shallowRef(read())
  let pending: number | null = null
  const stop = watch(
    read,
    () => {
      if (pending !== null) return
      pending = clock.request(() => {
        pending = null
        view.value = read()
      })
    },
    // Sync: each change only asks for a frame, and no render job is queued per change.
    { flush: 'sync' },
  )
  if (getCurrentScope()) {
    onScopeDispose(() => {
      stop()
      if (pending !== null) clock.cancel(pending)
    })
  }
  return view
}
