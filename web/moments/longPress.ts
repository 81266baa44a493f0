// A touch held 500 ms without moving more than 10 px opens a menu at the finger (with a 50 ms
// vibration where the device has one).
export function createLongPress<T>(open: (item: T, x: number, y: number) => void) {
  let timer: ReturnType<typeof setTimeout> | undefined
  let at = { x: 0, y: 0 }
  return {
    start(item: T, e: TouchEvent): void {
      const p = e.touches[0]
      if (!p) return
      at = { x: p.clientX, y: p.clientY }
      clearTimeout(timer)
      timer = setTimeout(() => {
        navigator.vibrate?.(50)
        open(item, at.x, at.y)
      }, 500)
    },
    move(e: TouchEvent): void {
      const p = e.touches[0]
      if (p && Math.hypot(p.clientX - at.x, p.clientY - at.y) > 10) clearTimeout(timer)
    },
    end(): void {
      clearTimeout(timer)
    },
  }
}
