// A performance mark set once per document when the conversation list's first rows have been
// drawn: the rows are in the DOM, and a frame has passed since, so they are on screen. Start-up
// is measured to this mark from outside (bench/), in the shell and in a browser alike.
export const LIST_PAINTED_MARK = 'conversation-list-painted'

let marked = false

/** Call once the first rows are rendered; only the first call of the document counts. */
export function markListPainted(): void {
  if (marked || typeof performance === 'undefined' || typeof requestAnimationFrame === 'undefined') return
  marked = true
  // The frame callback runs before that frame is drawn; the task after it runs once it is.
  requestAnimationFrame(() => setTimeout(() => performance.mark(LIST_PAINTED_MARK), 0))
}
