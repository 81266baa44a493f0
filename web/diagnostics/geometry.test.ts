import { describe, expect, it } from 'vitest'
import { MIN_HEIGHT, MIN_WIDTH, POSITION_KEY, SIZE_KEY, dragTo, initialGeometry, resizeLeft, resizeRight, saveGeometry } from './geometry'

function store(values: Record<string, string>) {
  const data = new Map(Object.entries(values))
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data }
}

describe('panel geometry on opening', () => {
  it.each([
    ['1000 × 800, nothing stored: 400 × 480, centred', { width: 1000, height: 800 }, {}, { x: 300, y: 160, w: 400, h: 480 }],
    // 92 % × 70 % = 460 × 560, then at most 90 % − 40 wide (410) and 90 % − 80 high (640).
    ['a 500 px window', { width: 500, height: 800 }, {}, { x: 45, y: 120, w: 410, h: 560 }],
    ['a low wide window: 90 % − 80 px of the height', { width: 1280, height: 500 }, {}, { x: 440, y: 65, w: 400, h: 370 }],
    ['stored values are restored', { width: 1000, height: 800 }, { [POSITION_KEY]: '{"x":20,"y":30}', [SIZE_KEY]: '{"w":500,"h":400}' }, { x: 20, y: 30, w: 500, h: 400 }],
    ['stored sizes below the minimum', { width: 1000, height: 800 }, { [POSITION_KEY]: '{"x":10,"y":10}', [SIZE_KEY]: '{"w":120,"h":50}' }, { x: 10, y: 10, w: MIN_WIDTH, h: MIN_HEIGHT }],
    ['a stored place outside a window that became smaller', { width: 800, height: 600 }, { [POSITION_KEY]: '{"x":900,"y":700}', [SIZE_KEY]: '{"w":400,"h":300}' }, { x: 400, y: 300, w: 400, h: 300 }],
    ['unreadable JSON leaves the defaults', { width: 1000, height: 800 }, { [POSITION_KEY]: '{x:1', [SIZE_KEY]: '{"w":500,"h":400}' }, { x: 300, y: 160, w: 400, h: 480 }],
    ['values that are not numbers leave the defaults', { width: 1000, height: 800 }, { [POSITION_KEY]: '{"x":"5","y":1}', [SIZE_KEY]: '{"w":500,"h":400}' }, { x: 300, y: 160, w: 400, h: 480 }],
    ['only one key stored leaves the defaults', { width: 1000, height: 800 }, { [SIZE_KEY]: '{"w":500,"h":400}' }, { x: 300, y: 160, w: 400, h: 480 }],
  ])('%s', (_name, win, stored, expected) => {
    expect(initialGeometry(win, store(stored))).toEqual(expected)
  })

  it('a storage that throws leaves the defaults', () => {
    const broken = { getItem: () => { throw new Error('denied') } }
    expect(initialGeometry({ width: 1000, height: 800 }, broken)).toEqual({ x: 300, y: 160, w: 400, h: 480 })
  })

  it('stores position and size as two JSON records that read back', () => {
    const s = store({})
    saveGeometry({ x: 12, y: 34, w: 456, h: 321 }, s)
    expect(JSON.parse(s.data.get(POSITION_KEY)!)).toEqual({ x: 12, y: 34 })
    expect(JSON.parse(s.data.get(SIZE_KEY)!)).toEqual({ w: 456, h: 321 })
    expect(initialGeometry({ width: 1000, height: 800 }, s)).toEqual({ x: 12, y: 34, w: 456, h: 321 })
  })
})

describe('moving and resizing', () => {
  const win = { width: 1000, height: 800 }
  const start = { x: 300, y: 160, w: 400, h: 480 }

  it.each([
    ['inside the window', 50, -60, { x: 350, y: 100 }],
    ['past the left and top edges', -900, -900, { x: 0, y: 0 }],
    ['past the right and bottom edges', 900, 900, { x: 600, y: 320 }],
  ])('dragging %s', (_n, dx, dy, at) => {
    expect(dragTo(start, dx, dy, win)).toEqual({ ...start, ...at })
  })

  it.each([
    ['grows', 100, 50, { x: 300, y: 160, w: 500, h: 530 }],
    ['stops at the window edges', 2000, 2000, { x: 300, y: 160, w: 700, h: 640 }],
    ['stops at the minimum', -2000, -2000, { x: 300, y: 160, w: MIN_WIDTH, h: MIN_HEIGHT }],
  ])('the right handle %s', (_n, dx, dy, expected) => {
    expect(resizeRight(start, dx, dy, win)).toEqual(expected)
  })

  it('the right handle stops at 90 % of the window when there is room', () => {
    expect(resizeRight({ x: 0, y: 0, w: 400, h: 300 }, 2000, 2000, win)).toEqual({ x: 0, y: 0, w: 900, h: 720 })
  })

  it.each([
    ['grows to the left, the right edge stays', -100, 20, { x: 200, y: 160, w: 500, h: 500 }],
    ['shrinks to the minimum, the right edge stays', 300, 0, { x: 400, y: 160, w: MIN_WIDTH, h: 480 }],
    ['stops at the left edge of the window', -2000, 0, { x: 0, y: 160, w: 700, h: 480 }],
  ])('the left handle %s', (_n, dx, dy, expected) => {
    const g = resizeLeft(start, dx, dy, win)
    expect(g).toEqual(expected)
    expect(g.x + g.w).toBe(start.x + start.w)
  })
})
