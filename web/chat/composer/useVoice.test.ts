import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, ref } from 'vue'
import { useVoice } from './useVoice'
import { VoiceRecorder, type RecorderEnv } from './VoiceRecorder'

class FakeTrack {
  stopped = false
  stop() {
    this.stopped = true
  }
}

class FakeRecorder {
  state = 'inactive'
  ondataavailable: ((e: { data: Blob }) => void) | null = null
  onstart: (() => void) | null = null
  onstop: (() => void) | null = null
  onerror: ((e: unknown) => void) | null = null
  timeslice = 0
  constructor(
    public mimeType: string,
    private chunk: Blob,
  ) {}
  start(slice?: number) {
    this.timeslice = slice ?? 0
    this.state = 'recording'
    queueMicrotask(() => this.onstart?.())
  }
  stop() {
    this.state = 'inactive'
    this.ondataavailable?.({ data: this.chunk })
    queueMicrotask(() => this.onstop?.())
  }
}

function fakeEnv(opts: { chunk?: Blob; supported?: string[]; mediaDelay?: () => Promise<void> } = {}) {
  const tracks: FakeTrack[] = []
  const recorders: FakeRecorder[] = []
  const contexts: { closed: boolean }[] = []
  const env: RecorderEnv = {
    async getUserMedia() {
      await opts.mediaDelay?.()
      const track = new FakeTrack()
      tracks.push(track)
      return { getTracks: () => [track] } as unknown as MediaStream
    },
    createAudioContext() {
      const ctx = { closed: false }
      contexts.push(ctx)
      return {
        state: 'running',
        resume: async () => {},
        close: async () => {
          ctx.closed = true
        },
        createAnalyser: () => ({ fftSize: 0, frequencyBinCount: 4, getByteFrequencyData: (out: Uint8Array) => out.fill(51) }),
        createMediaStreamSource: () => ({ connect: () => {} }),
      }
    },
    createRecorder(_stream, mime) {
      const r = new FakeRecorder(mime, opts.chunk ?? new Blob(['abc'], { type: mime }))
      recorders.push(r)
      return r
    },
    isTypeSupported: (t) => (opts.supported ?? ['audio/webm']).includes(t),
    now: () => Date.now(),
    requestFrame: (cb) => setTimeout(cb, 16) as unknown as number,
    cancelFrame: (id) => clearTimeout(id),
    setInterval: (cb, ms) => setInterval(cb, ms),
    clearInterval: (id) => clearInterval(id),
  }
  return { env, tracks, recorders, contexts }
}

function setup(env: RecorderEnv, permission: () => Promise<void> = async () => {}, blockReason: () => string | null = () => null) {
  const recorder = new VoiceRecorder(env, permission)
  const uploads: { name: string; type: string; size: number; category: string }[] = []
  const sent: unknown[] = []
  const notes: [string, string][] = []
  let voice!: ReturnType<typeof useVoice>
  const wrapper = mount(
    defineComponent({
      setup() {
        voice = useVoice({
          conversationId: ref('c1'),
          blockReason,
          recorder,
          upload: async (file, category) => {
            uploads.push({ name: file.name, type: file.type, size: file.size, category })
            return { url: 'https://files/v.webm' }
          },
          send: async (input) => void sent.push(input),
          t: (k) => (k === 'chat.messageBubble.voiceMessage' ? '语音' : k),
          notify: (kind, text) => void notes.push([kind, text]),
        })
        return () => null
      },
    }),
  )
  return { voice, recorder, uploads, sent, notes, wrapper }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_700_000_000_000)
})
afterEach(() => vi.useRealTimers())

describe('recording a voice message', () => {
  it('records in 250 ms slices and sends a named audio file after upload', async () => {
    const f = fakeEnv({ supported: ['audio/webm;codecs=opus', 'audio/webm'] })
    const s = setup(f.env)
    await s.voice.startVoiceRecord()
    expect(s.recorder.phase.value).toBe('recording')
    expect(f.recorders[0]!.timeslice).toBe(250)
    expect(f.recorders[0]!.mimeType).toBe('audio/webm;codecs=opus')
    await vi.advanceTimersByTimeAsync(2300)
    expect(s.voice.voiceDuration.value).toBe(2)
    expect(s.voice.voiceVolume.value).toBeCloseTo(0.2)
    await s.voice.endVoiceRecord()
    expect(s.uploads).toEqual([{ name: 'voice_1700000002300.webm', type: 'audio/webm;codecs=opus', size: 3, category: 'audio' }])
    expect(s.sent).toEqual([
      { conversationId: 'c1', messageType: 'audio', content: '[语音] 2"', metadata: { duration: 2, fileUrl: 'https://files/v.webm', fileName: 'voice_1700000002300.webm', fileSize: 3 } },
    ])
    expect(f.tracks.every((t) => t.stopped)).toBe(true)
    expect(f.contexts.every((c) => c.closed)).toBe(true)
    expect(s.recorder.phase.value).toBe('idle')
  })

  it('warns and sends nothing when released under a second', async () => {
    const f = fakeEnv()
    const s = setup(f.env)
    await s.voice.startVoiceRecord()
    await vi.advanceTimersByTimeAsync(800)
    await s.voice.endVoiceRecord()
    expect(s.notes).toEqual([['warning', 'chat.voice.recordTooShort']])
    expect(s.uploads).toEqual([])
    expect(f.tracks[0]!.stopped).toBe(true)
  })

  it('ends by itself at 60 seconds and sends 60 seconds', async () => {
    const f = fakeEnv()
    const s = setup(f.env)
    await s.voice.startVoiceRecord()
    await vi.advanceTimersByTimeAsync(60_000)
    await vi.runOnlyPendingTimersAsync()
    expect(s.sent).toHaveLength(1)
    expect(s.sent[0]).toMatchObject({ content: '[语音] 60"', metadata: { duration: 60 } })
  })

  it('fails with "录音数据为空" when nothing was recorded', async () => {
    const f = fakeEnv({ chunk: new Blob([]) })
    const s = setup(f.env)
    await s.voice.startVoiceRecord()
    await vi.advanceTimersByTimeAsync(1500)
    await s.voice.endVoiceRecord()
    expect(s.notes).toEqual([['error', '录音数据为空']])
    expect(s.uploads).toEqual([])
  })

  it('cancels in cancel mode after an upward swipe of more than 100 px', async () => {
    const f = fakeEnv()
    const s = setup(f.env)
    const touch = (y: number) => ({ touches: [{ clientY: y }], cancelable: false }) as unknown as TouchEvent
    await s.voice.startVoiceRecord(touch(500))
    await vi.advanceTimersByTimeAsync(2000)
    s.voice.handleVoiceTouchMove(touch(450))
    expect(s.voice.voiceCancelMode.value).toBe(false)
    s.voice.handleVoiceTouchMove(touch(399))
    expect(s.voice.getVoiceButtonText()).toBe('chat.voice.releaseToCancel')
    await s.voice.endVoiceRecord()
    expect(s.uploads).toEqual([])
    expect(s.notes).toEqual([])
  })

  it('shows a refused microphone and stays idle', async () => {
    const f = fakeEnv()
    const s = setup(f.env, async () => {
      throw new Error('需要麦克风权限')
    })
    await s.voice.startVoiceRecord()
    expect(s.notes).toEqual([['error', '需要麦克风权限']])
    expect(s.recorder.phase.value).toBe('idle')
  })
})

describe('voice mode', () => {
  it('refuses to switch while sending is blocked, and cancels a recording when left', async () => {
    let reason: string | null = '对方已将你拉黑，无法发送消息'
    const f = fakeEnv()
    const s = setup(f.env, async () => {}, () => reason)
    s.voice.toggleInputMode()
    expect(s.voice.isVoiceMode.value).toBe(false)
    expect(s.notes).toEqual([['error', '对方已将你拉黑，无法发送消息']])
    reason = null
    s.voice.toggleInputMode()
    expect(s.voice.isVoiceMode.value).toBe(true)
    await s.voice.startVoiceRecord()
    await vi.advanceTimersByTimeAsync(2000)
    s.voice.toggleInputMode()
    await vi.advanceTimersByTimeAsync(100)
    expect(s.voice.isVoiceMode.value).toBe(false)
    expect(s.recorder.phase.value).toBe('idle')
    expect(s.uploads).toEqual([])
    expect(s.sent).toEqual([])
    expect(f.tracks.every((t) => t.stopped)).toBe(true)
  })
})

describe('overlapping starts', () => {
  it('a cancel makes a pending start give up and release the microphone', async () => {
    let open!: () => void
    const f = fakeEnv({ mediaDelay: () => new Promise<void>((r) => (open = r)) })
    const recorder = new VoiceRecorder(f.env)
    const pending = recorder.start()
    await vi.advanceTimersByTimeAsync(0)
    recorder.cancel()
    open()
    expect(await pending).toBe(false)
    expect(f.tracks[0]!.stopped).toBe(true)
    expect(f.recorders).toHaveLength(0)
    expect(recorder.phase.value).toBe('idle')
  })

  it('a newer start wins over an older pending one', async () => {
    const gates: (() => void)[] = []
    const f = fakeEnv({ mediaDelay: () => new Promise<void>((r) => gates.push(r)) })
    const recorder = new VoiceRecorder(f.env)
    const older = recorder.start()
    await vi.advanceTimersByTimeAsync(0)
    const newer = recorder.start()
    await vi.advanceTimersByTimeAsync(0)
    gates[1]!()
    expect(await newer).toBe(true)
    gates[0]!()
    expect(await older).toBe(false)
    // The newer start's microphone opened first and stays; the older one's is released.
    expect(f.tracks.map((t) => t.stopped)).toEqual([false, true])
    expect(recorder.phase.value).toBe('recording')
    recorder.cancel()
  })
})

describe('playback', () => {
  it('plays one audio at a time', () => {
    const s = setup(fakeEnv().env)
    const audio = () => ({ paused: true, currentTime: 5, play: vi.fn(async () => {}), pause: vi.fn() })
    const a = audio()
    const b = audio()
    s.voice.audioRefs.a = a as unknown as HTMLAudioElement
    s.voice.audioRefs.b = b as unknown as HTMLAudioElement
    s.voice.togglePlayAudio('a')
    s.voice.togglePlayAudio('b')
    expect(a.pause).toHaveBeenCalled()
    expect(a.currentTime).toBe(0)
    expect(s.voice.playingAudioId.value).toBe('b')
    s.voice.togglePlayAudio('b')
    expect(s.voice.playingAudioId.value).toBeNull()
    s.voice.togglePlayAudio('a')
    s.voice.handleAudioEnded('a')
    expect(s.voice.playingAudioId.value).toBeNull()
  })
})
