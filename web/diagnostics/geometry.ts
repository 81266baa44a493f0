// Where the diagnostics panel sits and how large it is; kept in local storage across restarts.
export const MIN_WIDTH = 300
export const MIN_HEIGHT = 200
export const POSITION_KEY = 'debugpanel-position'
export const SIZE_KEY = 'debugpanel-size'

export interface WindowSize {
  width: number
  height: number
}

export interface PanelGeometry {
  x: number
  y: number
  w: number
  h: number
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi))

export const maxWidth = (win: WindowSize) => win.width * 0.9
export const maxHeight = (win: WindowSize) => win.height * 0.9

/** The default geometry: sized for the window, centred. */
export function defaultGeometry(win: WindowSize): PanelGeometry {
  const narrow = win.width < 600
  let w = clamp(narrow ? win.width * 0.92 : 400, MIN_WIDTH, maxWidth(win))
  let h = clamp(narrow ? win.height * 0.7 : 480, MIN_HEIGHT, maxHeight(win))
  w = Math.round(Math.min(w, win.width * 0.9 - 40))
  h = Math.round(Math.min(h, win.height * 0.9 - 80))
  return { x: Math.round((win.width - w) / 2), y: Math.round((win.height - h) / 2), w, h }
}

type Reader = Pick<Storage, 'getItem'>

function readPair<A extends string, B extends string>(store: Reader, key: string, a: A, b: B): Record<A | B, number> | null {
  const raw = store.getItem(key)
  if (!raw) return null
  const v = JSON.parse(raw) as Record<string, unknown> | null
  if (!v || typeof v !== 'object' || !Number.isFinite(v[a]) || !Number.isFinite(v[b])) return null
  return { [a]: v[a] as number, [b]: v[b] as number } as Record<A | B, number>
}

/**
 * The stored geometry when both keys hold readable values, else the default. A stored size is
 * kept between the minimum and 90 % of the window, and the panel is moved back inside the window
 * when the window became smaller since.
 */
export function initialGeometry(win: WindowSize, store: Reader | null): PanelGeometry {
  let pos: { x: number; y: number } | null = null
  let size: { w: number; h: number } | null = null
  try {
    if (store) {
      pos = readPair(store, POSITION_KEY, 'x', 'y')
      size = readPair(store, SIZE_KEY, 'w', 'h')
    }
  } catch {
    pos = size = null
  }
  if (!pos || !size) return defaultGeometry(win)
  const w = clamp(size.w, MIN_WIDTH, maxWidth(win))
  const h = clamp(size.h, MIN_HEIGHT, maxHeight(win))
  return { x: clamp(pos.x, 0, win.width - w), y: clamp(pos.y, 0, win.height - h), w, h }
}

export function saveGeometry(g: PanelGeometry, store: Pick<Storage, 'setItem'> | null): void {
  try {
    store?.setItem(POSITION_KEY, JSON.stringify({ x: g.x, y: g.y }))
    store?.setItem(SIZE_KEY, JSON.stringify({ w: g.w, h: g.h }))
  } catch {
    /* best effort */
  }
}

/** Moving by the header: the panel stays inside the window. */
export function dragTo(start: PanelGeometry, dx: number, dy: number, win: WindowSize): PanelGeometry {
  return { ...start, x: clamp(start.x + dx, 0, win.width - start.w), y: clamp(start.y + dy, 0, win.height - start.h) }
}

/** The bottom-right handle: width and height follow the pointer; the panel stays in the window. */
export function resizeRight(start: PanelGeometry, dx: number, dy: number, win: WindowSize): PanelGeometry {
  return {
    ...start,
    w: clamp(start.w + dx, MIN_WIDTH, Math.min(maxWidth(win), win.width - start.x)),
    h: clamp(start.h + dy, MIN_HEIGHT, Math.min(maxHeight(win), win.height - start.y)),
  }
}

/** The bottom-left handle: the right edge stays where it was. */
export function resizeLeft(start: PanelGeometry, dx: number, dy: number, win: WindowSize): PanelGeometry {
  const right = start.x + start.w
  const w = clamp(start.w - dx, MIN_WIDTH, Math.min(maxWidth(win), right))
  return { x: right - w, y: start.y, w, h: clamp(start.h + dy, MIN_HEIGHT, Math.min(maxHeight(win), win.height - start.y)) }
}
