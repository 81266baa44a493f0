// The speaker switch of the call screen. Where the platform lets us pick the audio output it
// moves the far end between the loudspeaker ("default") and an earpiece; elsewhere the same
// switch only silences or restores the remote media.
import { ref } from 'vue'

export interface AudioOutput {
  deviceId: string
  label: string
}

/** What the switch needs of the platform; the real one reads the browser, tests pass fakes. */
export interface OutputPlatform {
  canPick: boolean
  listOutputs(): Promise<AudioOutput[]>
}

/** An element playing the remote media (audio or video). */
export interface SinkElement {
  muted: boolean
  sinkId?: string
  setSinkId?(id: string): Promise<void>
}

const EARPIECE = /earpiece|听筒|receiver|handset|small speaker|ear speaker|built-in earpiece/i
const LOUDSPEAKER = /speaker|speakerphone|扬声器|built-in output|default output|external speaker/i

/** The browser's side: output choice needs `setSinkId` and is only offered inside the shell. */
export function browserOutputPlatform(inShell: boolean): OutputPlatform {
  const hasSink = typeof HTMLMediaElement !== 'undefined' && typeof (HTMLMediaElement.prototype as SinkElement).setSinkId === 'function'
  return {
    canPick: inShell && hasSink,
    async listOutputs() {
      const md = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined
      if (!md || typeof md.enumerateDevices !== 'function') return []
      const all = await md.enumerateDevices()
      return all.filter((d) => d.kind === 'audiooutput').map((d) => ({ deviceId: d.deviceId, label: d.label || '' }))
    },
  }
}

export function useSpeaker(opts: {
  platform: OutputPlatform
  /** Every element that plays the remote media right now. */
  elements: () => Array<SinkElement | null | undefined>
  /** Shows a failure; the message is the error's own, else the caller's fallback text. */
  fail: (message: string) => void
  fallbackText: () => string
}) {
  const { platform } = opts
  // Where the output cannot be chosen the switch starts on (sound on); else on the earpiece side.
  const on = ref(!platform.canPick)
  let sink = 'default'
  let busy = false

  const targets = (): SinkElement[] => opts.elements().filter((el): el is SinkElement => !!el && typeof el.setSinkId === 'function')

  async function select(id: string): Promise<void> {
    for (const el of targets()) await el.setSinkId!(id)
  }

  async function choose(wantOn: boolean): Promise<string> {
    const outputs = await platform.listOutputs()
    if (!wantOn) {
      const id = outputs.find((o) => EARPIECE.test(o.label))?.deviceId ?? 'default'
      await select(id)
      return id
    }
    try {
      await select('default')
      return 'default'
    } catch (e) {
      // An earpiece's label can hold "speaker" too ("ear speaker"): never take it for the loudspeaker.
      const alt = outputs.find((o) => LOUDSPEAKER.test(o.label) && !EARPIECE.test(o.label))
      if (!alt) throw e
      await select(alt.deviceId)
      return alt.deviceId
    }
  }

  /** Flips the switch; with output choice the device follows, a failure puts the switch back. */
  async function toggle(): Promise<void> {
    if (!platform.canPick) {
      on.value = !on.value
      return
    }
    if (busy) return
    busy = true
    const want = !on.value
    on.value = want
    try {
      sink = await choose(want)
    } catch (e) {
      on.value = !want
      // Elements that already moved go back to the output the switch shows again.
      await select(sink).catch(() => {})
      const message = e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : opts.fallbackText()
      opts.fail(message)
    } finally {
      busy = false
    }
  }

  /** True when the remote media must be silent: only the mute-only switch silences it. */
  const silenced = (): boolean => !platform.canPick && !on.value

  /** Puts elements that joined later (a video after switching to video) on the chosen output. */
  function follow(): void {
    // While a choice is being made, that choice moves every element itself.
    if (!platform.canPick || busy) return
    for (const el of targets()) if (el.sinkId !== sink) el.setSinkId!(sink).catch(() => {})
  }

  /** Once the far end plays, the starting side (the earpiece where there is one) is applied. */
  let started = false
  async function start(): Promise<void> {
    if (!platform.canPick || started || busy) return
    started = true
    busy = true
    try {
      sink = await choose(on.value)
    } catch {
      // The platform's default output stays; nothing the user asked for failed.
      sink = 'default'
    } finally {
      busy = false
    }
  }

  return { on, canPick: platform.canPick, toggle, silenced, follow, start }
}
