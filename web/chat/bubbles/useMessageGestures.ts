// Touch and click gestures of message rows and bubbles: a long press after 500 ms, taps that did
// not travel, and the guard that swallows the click a browser sends after a long press or a
// right-click.

import { onBeforeUnmount } from 'vue'

export const LONG_PRESS_MS = 500
/** How far a tap on a bubble may travel and still count as a tap. */
export const TAP_TOLERANCE_PX = 10
/** How far a finger may move on a row before its long press is called off. */
export const ROW_MOVE_CANCEL_PX = 8
export const CLICK_GUARD_MS = 600

export function clearTextSelection(): void {
  try {
    window.getSelection()?.removeAllRanges()
  } catch {
    // nothing selected, or no selection support
  }
}

/** Ignores clicks for a while after a long press or a context menu. */
export function useClickGuard() {
  let until = 0
  return {
    arm(): void {
      until = Date.now() + CLICK_GUARD_MS
    },
    blocked(): boolean {
      return Date.now() < until
    },
  }
}

export type PressEnd = 'long' | 'tap' | 'moved' | 'none'

interface Point {
  x: number
  y: number
}

function pointOf(event: TouchEvent | MouseEvent): Point | null {
  if ('touches' in event) {
    const t = event.touches[0] ?? event.changedTouches?.[0]
    return t ? { x: t.clientX, y: t.clientY } : null
  }
  return { x: event.clientX, y: event.clientY }
}

/**
 * A press that becomes a long press after 500 ms unless the finger travels more than
 * `cancelDistance`; `end` tells what the press was.
 */
export function useLongPress(onLongPress: (x: number, y: number) => void, cancelDistance = TAP_TOLERANCE_PX) {
  let timer: ReturnType<typeof setTimeout> | null = null
  let origin: Point | null = null
  let fired = false
  let moved = false
  let active = false

  const stop = () => {
    if (timer) clearTimeout(timer)
    timer = null
  }

  function start(event: TouchEvent | MouseEvent): void {
    stop()
    origin = pointOf(event)
    fired = false
    moved = false
    active = true
    timer = setTimeout(() => {
      timer = null
      if (!active || moved) return
      fired = true
      clearTextSelection()
      onLongPress(origin?.x ?? 0, origin?.y ?? 0)
    }, LONG_PRESS_MS)
  }

  function move(event: TouchEvent | MouseEvent): void {
    if (!active || !origin) return
    const p = pointOf(event)
    if (!p) return
    if (Math.hypot(p.x - origin.x, p.y - origin.y) > cancelDistance) {
      moved = true
      stop()
    }
  }

  function end(): PressEnd {
    if (!active) return 'none'
    active = false
    stop()
    if (fired) return 'long'
    return moved ? 'moved' : 'tap'
  }

  onBeforeUnmount(stop)
  return { start, move, end, cancel: () => ((active = false), stop()) }
}
