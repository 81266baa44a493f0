// Components a feature draws over every page (network indicator, call overlay, push guide,
// diagnostics panel). The root view renders them at their place, in ascending order.
import { markRaw, shallowReactive, type Component } from 'vue'

export type OverlayPlace = 'beforeMain' | 'afterMain' | 'end'

export interface RootOverlay {
  name: string
  place: OverlayPlace
  order: number
  component: Component
  props?: Record<string, unknown>
  /** Drawn only while this returns true (read reactively). */
  visible?: () => boolean
}

const overlays = shallowReactive<RootOverlay[]>([])

export function registerRootOverlay(overlay: RootOverlay): () => void {
  const entry = { ...overlay, component: markRaw(overlay.component) }
  overlays.push(entry)
  return () => {
    const i = overlays.indexOf(entry)
    if (i >= 0) overlays.splice(i, 1)
  }
}

export function rootOverlays(place: OverlayPlace): RootOverlay[] {
  return overlays.filter((o) => o.place === place && (o.visible?.() ?? true)).sort((a, b) => a.order - b.order)
}
