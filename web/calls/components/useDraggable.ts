// Dragging a floating element (the small video, the mini window): a move of 8 px or more is a
// drag, not a tap; on release it stays inside the window and, with `snap`, goes to the nearer
// side edge.
import { computed, ref } from 'vue'

export interface DragOptions {
  margin: number
  top: number
  bottom: number
  snap: boolean
  initial: { right: number; top: number }
}

const DRAG_THRESHOLD = 8

export function clampPosition(
  pos: { x: number; y: number },
  size: { w: number; h: number },
  view: { w: number; h: number },
  o: Pick<DragOptions, 'margin' | 'top' | 'bottom' | 'snap'>,
): { x: number; y: number } {
  const maxX = Math.max(o.margin, view.w - size.w - o.margin)
  let x = Math.min(Math.max(pos.x, o.margin), maxX)
  if (o.snap) x = x + size.w / 2 < view.w / 2 ? o.margin : maxX
  const maxY = Math.max(o.top, view.h - size.h - o.bottom)
  const y = Math.min(Math.max(pos.y, o.top), maxY)
  return { x, y }
}

export function useDraggable(o: DragOptions) {
  const pos = ref<{ x: number; y: number } | null>(null)
  let wasDrag = false

  const style = computed(() => (pos.value ? { left: `${pos.value.x}px`, top: `${pos.value.y}px` } : { right: `${o.initial.right}px`, top: `${o.initial.top}px` }))
  const labelStyle = computed(() =>
    pos.value ? { left: `${pos.value.x + 6}px`, top: `${pos.value.y + 6}px` } : { right: `${o.initial.right + 64}px`, top: `${o.initial.top + 6}px` },
  )

  function down(e: PointerEvent): void {
    const el = e.currentTarget as HTMLElement
    const rect = el.getBoundingClientRect()
    const start = { x: e.clientX, y: e.clientY }
    const origin = { x: rect.left, y: rect.top }
    wasDrag = false
    const move = (ev: PointerEvent) => {
      const dx = ev.clientX - start.x
      const dy = ev.clientY - start.y
      if (!wasDrag && Math.hypot(dx, dy) < DRAG_THRESHOLD) return
      wasDrag = true
      pos.value = { x: origin.x + dx, y: origin.y + dy }
    }
    const up = () => {
      window.removeEventListener('pointermove', move)
      window.removeEventListener('pointerup', up)
      if (!wasDrag || !pos.value) return
      pos.value = clampPosition(pos.value, { w: rect.width, h: rect.height }, { w: window.innerWidth, h: window.innerHeight }, o)
    }
    window.addEventListener('pointermove', move)
    window.addEventListener('pointerup', up)
  }

  /** True once after a drag, so the click that ends it is not a tap. */
  function dragged(): boolean {
    const d = wasDrag
    wasDrag = false
    return d
  }

  function reset(): void {
    pos.value = null
  }

  return { style, labelStyle, down, dragged, reset }
}
