// Work that a burst asks for many times but the user can only see once a frame: a backlog moves
// the unread counts once per message, thousands of times a second. A batch runs its work once,
// on the next animation frame, reading the newest state then. Hidden pages get no animation
// frames, so a timer stands in for one; whichever comes first runs the work.
import { inTaskOfItsOwn } from './ownTask'

export interface FrameClock {
  request(fn: () => void): number
  cancel(handle: number): void
}

// The longest a batch waits when no frame comes (a hidden window still updates its title).
const NO_FRAME_FALLBACK_MS = 100

export const animationFrames: FrameClock = {
  request: (fn) => requestAnimationFrame(() => fn()),
  cancel: (handle) => cancelAnimationFrame(handle),
}

// A task of its own right after the next animation frame: a change made there is drawn by the
// frame after, in a rendering task that does not also carry the work that made the change. A
// costly change (a list whose every row moved) and its drawing are then two tasks of the page,
// not one twice as long.
const waitingAfterFrame = new Set<number>()
let nextAfterFrame = 1

export const tasksAfterFrames: FrameClock = {
  request(fn) {
    const handle = nextAfterFrame++
    waitingAfterFrame.add(handle)
    requestAnimationFrame(() => {
      if (!waitingAfterFrame.has(handle)) return
      inTaskOfItsOwn(() => {
        if (waitingAfterFrame.delete(handle)) fn()
      })
    })
    return handle
  },
  cancel: (handle) => void waitingAfterFrame.delete(handle),
}

/** Runs `fn` in a task once the next frame is drawn. */
export function afterNextFrame(fn: () => void): void {
  requestAnimationFrame(() => setTimeout(fn, 0))
}

// Each request arms a frame and a timer; the first to fire runs the work and disarms the other.
const armed = new Map<number, () => void>()
let nextHandle = 1

const frameOrTimer: FrameClock = {
  request(fn) {
    const handle = nextHandle++
    let frame = 0
    const disarm = () => {
      armed.delete(handle)
      if (frame) cancelAnimationFrame(frame)
      clearTimeout(timer)
    }
    const run = () => {
      if (!armed.has(handle)) return
      disarm()
      fn()
    }
    const timer = setTimeout(run, NO_FRAME_FALLBACK_MS)
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(run)
    armed.set(handle, disarm)
    return handle
  },
  cancel(handle) {
    armed.get(handle)?.()
  },
}

export interface FrameBatch {
  /** Asks for the work on the next frame; asking again before it runs changes nothing. */
  schedule(): void
  /** Runs the asked-for work now (nothing if none is pending). */
  flush(): void
  /** Drops the pending work. */
  cancel(): void
  readonly pending: boolean
}

export interface FrameBatchOptions {
  /**
   * While asks keep coming, the work runs at most this often (ms): a count that moves with every
   * message of a backlog is written a few times a second rather than every frame. An ask after a
   * quiet spell still runs on the next frame.
   */
  atMostEveryMs?: number
  now?: () => number
}

export function frameBatch(work: () => void, clock: FrameClock = frameOrTimer, options: FrameBatchOptions = {}): FrameBatch {
  const gap = options.atMostEveryMs ?? 0
  const now = options.now ?? (() => Date.now())
  let handle: number | null = null
  let ranAt = -Infinity
  const run = () => {
    handle = null
    ranAt = now()
    work()
  }
  const onFrame = () => {
    if (gap > 0 && now() - ranAt < gap) {
      handle = clock.request(onFrame)
      return
    }
    run()
  }
  return {
    schedule() {
      if (handle === null) handle = clock.request(onFrame)
    },
    flush() {
      if (handle === null) return
      clock.cancel(handle)
      run()
    },
    cancel() {
      if (handle === null) return
      clock.cancel(handle)
      handle = null
    },
    get pending() {
      return handle !== null
    },
  }
}
