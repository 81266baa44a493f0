// What the page's controllers need from the message list. Rows outside the visible window do not
// exist, so every scroll to a message first brings its row in by index.

export interface RowAnchor {
  id: string
  /**
   * The row's bottom relative to the list's visible top. The bottom, not the top: the first row
   * of a list may lose its time label when older rows come in above it, and its bubble, which
   * sits at the row's bottom, must not move.
   */
  offset: number
}

export interface ListHandle {
  element(): HTMLElement | null
  /** Scrolls so that the row at `index` is drawn (aligned as asked); settles when it is. */
  scrollToIndex(index: number, align: 'start' | 'center' | 'end'): Promise<void>
  /** Scrolls the content to this top. */
  scrollToOffset(top: number): void
  /** The drawn element of a message, or null when its row is not drawn. */
  findRow(id: string): HTMLElement | null
  /** The first row visible at the top, with the offset of its bottom. */
  topAnchor(): RowAnchor | null
  /** Puts the anchored row's bottom back at its offset; false when the row is gone. */
  restoreAnchor(anchor: RowAnchor): boolean
  /** The row's top within the list's content. */
  rowOffset(el: HTMLElement): number
}

/** A frame, or a tick where frames do not run. */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => resolve())
    else setTimeout(resolve, 16)
  })
}
