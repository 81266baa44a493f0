// Waiting for the page in the bench pages. Vue renders on the next tick; the layout is forced so
// its cost is counted. Frames are waited for only when the change is not in the page yet.
import { nextTick } from 'vue'

export const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()))

export async function until(check: () => boolean): Promise<void> {
  await nextTick()
  document.body.getBoundingClientRect()
  for (let i = 0; i < 2000 && !check(); i++) {
    await frame()
    document.body.getBoundingClientRect()
  }
  if (!check()) throw new Error('timed out')
}
