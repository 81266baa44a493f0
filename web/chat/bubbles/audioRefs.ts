// The shared map of voice elements by message id, as a Map or a plain record.

export type AudioRefs = Map<string, HTMLAudioElement> | Record<string, HTMLAudioElement | null | undefined>

export function setAudioRef(refs: AudioRefs | null | undefined, id: string, el: HTMLAudioElement | null): void {
  if (!refs || !id) return
  if (refs instanceof Map) {
    if (el) refs.set(id, el)
    else refs.delete(id)
  } else if (el) refs[id] = el
  else delete refs[id]
}

function elements(refs: AudioRefs): Array<[string, HTMLAudioElement | null | undefined]> {
  return refs instanceof Map ? [...refs.entries()] : Object.entries(refs)
}

/** One voice at a time: pauses every other registered element. */
export function pauseOthers(refs: AudioRefs | null | undefined, playingId: string): void {
  if (!refs) return
  for (const [id, el] of elements(refs)) {
    if (id !== playingId && el && !el.paused) el.pause()
  }
}
