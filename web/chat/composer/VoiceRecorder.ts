// Recording from the microphone: acquire, record in 250 ms slices, measure the level, stop into
// one blob. Whatever a start opened is released when it fails, is cancelled or is overtaken.
import { ref } from 'vue'
import { pickVoiceMimeType, VOICE_MAX_SECONDS, VOICE_MIN_MS, VOICE_TICK_MS, VOICE_TIME_SLICE_MS } from './voiceRules'

export const TEXT_RECORDER_START_FAILED = '录音器启动失败'
export const TEXT_EMPTY_RECORDING = '录音数据为空'
export const TEXT_NEEDS_MIC = '需要麦克风权限'

export type RecorderPhase = 'idle' | 'acquiring' | 'recording' | 'stopping'

interface RecorderLike {
  mimeType: string
  state: string
  ondataavailable: ((e: { data: Blob }) => void) | null
  onstart: (() => void) | null
  onstop: (() => void) | null
  onerror: ((e: unknown) => void) | null
  start(timeslice?: number): void
  stop(): void
}

interface AnalyserLike {
  fftSize: number
  frequencyBinCount: number
  getByteFrequencyData(out: Uint8Array): void
}

interface AudioContextLike {
  state: string
  resume(): Promise<void>
  close(): Promise<void>
  createAnalyser(): AnalyserLike
  createMediaStreamSource(stream: MediaStream): { connect(node: unknown): void; disconnect?(): void }
}

export interface RecorderEnv {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>
  createAudioContext(): AudioContextLike | null
  createRecorder(stream: MediaStream, mimeType: string): RecorderLike
  isTypeSupported(type: string): boolean
  now(): number
  requestFrame(cb: () => void): number
  cancelFrame(id: number): void
  setInterval(cb: () => void, ms: number): ReturnType<typeof setInterval>
  clearInterval(id: ReturnType<typeof setInterval>): void
}

export function browserRecorderEnv(): RecorderEnv {
  const MR = (globalThis as { MediaRecorder?: typeof MediaRecorder }).MediaRecorder
  return {
    getUserMedia: (c) => {
      const md = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined
      if (!md?.getUserMedia) return Promise.reject(new Error(TEXT_NEEDS_MIC))
      return md.getUserMedia(c)
    },
    createAudioContext: () => {
      const Ctx = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext
      return Ctx ? (new Ctx() as unknown as AudioContextLike) : null
    },
    createRecorder: (stream, mimeType) => {
      if (!MR) throw new Error(TEXT_RECORDER_START_FAILED)
      if (mimeType) {
        try {
          return new MR(stream, { mimeType }) as unknown as RecorderLike
        } catch {
          /* the platform default below */
        }
      }
      return new MR(stream) as unknown as RecorderLike
    },
    isTypeSupported: (t) => !!MR && typeof MR.isTypeSupported === 'function' && MR.isTypeSupported(t),
    now: () => Date.now(),
    requestFrame: (cb) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(cb) : (setTimeout(cb, 16) as unknown as number)),
    cancelFrame: (id) => (typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(id) : clearTimeout(id)),
    setInterval: (cb, ms) => setInterval(cb, ms),
    clearInterval: (id) => clearInterval(id),
  }
}

export interface Recording {
  blob: Blob
  durationMs: number
  mimeType: string
}

interface Session {
  stream: MediaStream | null
  ctx: AudioContextLike | null
  recorder: RecorderLike | null
  chunks: Blob[]
  mimeType: string
  startedAt: number
  tick: ReturnType<typeof setInterval> | null
  frame: number | null
}

export class VoiceRecorder {
  readonly phase = ref<RecorderPhase>('idle')
  readonly elapsedSeconds = ref(0)
  readonly volume = ref(0)
  /** Called once when the recording reaches its longest length. */
  onMaxDuration: (() => void) | null = null
  private attempt = 0
  private session: Session | null = null

  constructor(
    private readonly env: RecorderEnv = browserRecorderEnv(),
    private readonly requestPermission: () => Promise<void> = async () => {},
  ) {}

  get isRecording(): boolean {
    return this.phase.value === 'recording'
  }

  get isBusy(): boolean {
    return this.phase.value !== 'idle'
  }

  /** Starts recording; false when a newer start or a cancel overtook this one. */
  async start(): Promise<boolean> {
    const attempt = ++this.attempt
    this.release()
    this.phase.value = 'acquiring'
    this.elapsedSeconds.value = 0
    this.volume.value = 0
    const s: Session = { stream: null, ctx: null, recorder: null, chunks: [], mimeType: '', startedAt: 0, tick: null, frame: null }
    const stale = () => attempt !== this.attempt
    try {
      await this.requestPermission()
      if (stale()) return false
      s.stream = await this.env.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true } })
      if (stale()) return this.discard(s)
      s.ctx = this.env.createAudioContext()
      let analyser: AnalyserLike | null = null
      if (s.ctx) {
        if (s.ctx.state === 'suspended') await s.ctx.resume().catch(() => {})
        analyser = s.ctx.createAnalyser()
        analyser.fftSize = 256
        s.ctx.createMediaStreamSource(s.stream).connect(analyser)
      }
      if (stale()) return this.discard(s)
      const wanted = pickVoiceMimeType((t) => this.env.isTypeSupported(t))
      let recorder: RecorderLike
      try {
        recorder = this.env.createRecorder(s.stream, wanted)
      } catch {
        throw new Error(TEXT_RECORDER_START_FAILED)
      }
      s.recorder = recorder
      s.mimeType = recorder.mimeType || wanted
      recorder.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) s.chunks.push(e.data)
      }
      await new Promise<void>((resolve, reject) => {
        recorder.onstart = () => resolve()
        recorder.onerror = () => reject(new Error(TEXT_RECORDER_START_FAILED))
        try {
          recorder.start(VOICE_TIME_SLICE_MS)
        } catch {
          reject(new Error(TEXT_RECORDER_START_FAILED))
        }
      })
      recorder.onerror = null
      if (stale()) return this.discard(s)
      s.startedAt = this.env.now()
      this.session = s
      this.phase.value = 'recording'
      s.tick = this.env.setInterval(() => this.onTick(s), VOICE_TICK_MS)
      if (analyser) this.measure(s, analyser)
      return true
    } catch (e) {
      this.discard(s)
      if (stale()) return false
      this.phase.value = 'idle'
      throw e
    }
  }

  private onTick(s: Session): void {
    if (this.session !== s) return
    this.elapsedSeconds.value = Math.floor((this.env.now() - s.startedAt) / 1000)
    if (this.hasReachedMaxDuration()) this.onMaxDuration?.()
  }

  private measure(s: Session, analyser: AnalyserLike): void {
    const bins = new Uint8Array(analyser.frequencyBinCount)
    const loop = () => {
      if (this.session !== s) return
      analyser.getByteFrequencyData(bins)
      let sum = 0
      for (const b of bins) sum += b
      this.volume.value = bins.length ? sum / bins.length / 255 : 0
      s.frame = this.env.requestFrame(loop)
    }
    s.frame = this.env.requestFrame(loop)
  }

  isTooShort(): boolean {
    return this.snapshotDurationMs() < VOICE_MIN_MS
  }

  hasReachedMaxDuration(): boolean {
    return this.elapsedSeconds.value >= VOICE_MAX_SECONDS
  }

  snapshotDurationMs(): number {
    const s = this.session
    return s ? Math.max(0, this.env.now() - s.startedAt) : 0
  }

  snapshotDurationSec(): number {
    return Math.floor(this.snapshotDurationMs() / 1000)
  }

  /** Stops and hands back the recording as one blob. */
  async stop(): Promise<Recording> {
    const s = this.session
    if (!s || !s.recorder || this.phase.value !== 'recording') throw new Error(TEXT_EMPTY_RECORDING)
    this.phase.value = 'stopping'
    const durationMs = this.snapshotDurationMs()
    const recorder = s.recorder
    try {
      await new Promise<void>((resolve) => {
        recorder.onstop = () => resolve()
        try {
          if (recorder.state === 'inactive') resolve()
          else recorder.stop()
        } catch {
          resolve()
        }
      })
      const type = s.mimeType || 'audio/webm'
      const blob = new Blob(s.chunks, { type })
      if (blob.size === 0) throw new Error(TEXT_EMPTY_RECORDING)
      return { blob, durationMs, mimeType: type }
    } finally {
      this.stopTimers(s)
      this.discard(s)
      if (this.session === s) this.session = null
      this.phase.value = 'idle'
    }
  }

  /** Drops the running or pending recording without a result. */
  cancel(): void {
    this.attempt++
    this.release()
    this.phase.value = 'idle'
    this.elapsedSeconds.value = 0
    this.volume.value = 0
  }

  private release(): void {
    const s = this.session
    this.session = null
    if (s) {
      this.stopTimers(s)
      this.discard(s)
    }
  }

  private stopTimers(s: Session): void {
    if (s.tick !== null) this.env.clearInterval(s.tick)
    if (s.frame !== null) this.env.cancelFrame(s.frame)
    s.tick = null
    s.frame = null
  }

  private discard(s: Session): false {
    if (s.recorder) {
      s.recorder.ondataavailable = null
      try {
        if (s.recorder.state !== 'inactive') s.recorder.stop()
      } catch {
        /* already stopped */
      }
      s.recorder = null
    }
    s.stream?.getTracks().forEach((t) => t.stop())
    s.stream = null
    if (s.ctx) void s.ctx.close().catch(() => {})
    s.ctx = null
    return false
  }
}
