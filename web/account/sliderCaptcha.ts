// The slider captcha's behaviour, apart from its look: drag the handle to the far right; the
// samples of the drag go to the service, which decides.
import { ref } from 'vue'

export const SLIDER_HANDLE_WIDTH = 46
export const SLIDER_TRACK_WIDTH = 280
export const SLIDER_THRESHOLD = 0.98
export const SLIDER_MAX_SAMPLES = 200
export const SLIDER_REFUSED_PAUSE_MS = 600

export type SliderStatus = 'loading' | 'error' | 'idle' | 'dragging' | 'verifying' | 'success' | 'fail'

export interface SliderApi {
  getCaptcha(): Promise<{ success: boolean; data?: { captchaId?: string } }>
  verifySliderCaptcha(captchaId: string, track: { t: number; x: number }[]): Promise<{ success: boolean }>
}

export interface SliderEvents {
  solved(captchaId: string): void
  reset(): void
}

export function useSliderCaptcha(api: SliderApi, events: SliderEvents, now: () => number = () => performance.now()) {
  const status = ref<SliderStatus>('loading')
  const captchaId = ref('')
  const position = ref(0)
  const trackWidth = ref(SLIDER_TRACK_WIDTH)
  let samples: { t: number; x: number }[] = []
  let dragStartX = 0
  let dragStartPos = 0
  let dragStartTime = 0
  let pauseTimer: ReturnType<typeof setTimeout> | null = null
  let loadSeq = 0

  async function load(): Promise<void> {
    const seq = ++loadSeq
    status.value = 'loading'
    captchaId.value = ''
    try {
      const r = await api.getCaptcha()
      if (seq !== loadSeq) return
      if (r.success && r.data?.captchaId) {
        captchaId.value = r.data.captchaId
        status.value = 'idle'
      } else status.value = 'error'
    } catch {
      if (seq === loadSeq) status.value = 'error'
    }
  }

  function reset(): Promise<void> {
    if (pauseTimer) clearTimeout(pauseTimer)
    pauseTimer = null
    position.value = 0
    samples = []
    events.reset()
    return load()
  }

  function sample(): void {
    if (samples.length >= SLIDER_MAX_SAMPLES) return
    samples.push({ t: Math.round(now() - dragStartTime), x: Math.round(position.value * 10000) / 10000 })
  }

  /** `primary` is true for the primary mouse button or a touch. */
  function start(clientX: number, primary: boolean): boolean {
    if (!primary || !captchaId.value) return false
    if (status.value === 'verifying' || status.value === 'success' || status.value === 'loading') return false
    status.value = 'dragging'
    dragStartX = clientX
    dragStartPos = position.value
    dragStartTime = now()
    samples = []
    sample()
    return true
  }

  function move(clientX: number): void {
    if (status.value !== 'dragging') return
    const travel = trackWidth.value - SLIDER_HANDLE_WIDTH
    const p = dragStartPos + (clientX - dragStartX) / (travel > 0 ? travel : 1)
    position.value = Math.min(1, Math.max(0, p))
    sample()
  }

  async function release(): Promise<void> {
    if (status.value !== 'dragging') return
    if (position.value < SLIDER_THRESHOLD) {
      position.value = 0
      status.value = 'idle'
      return
    }
    position.value = 1
    sample()
    status.value = 'verifying'
    const id = captchaId.value
    let accepted = false
    try {
      accepted = (await api.verifySliderCaptcha(id, samples.slice(0, SLIDER_MAX_SAMPLES))).success
    } catch {
      accepted = false
    }
    if (accepted) {
      status.value = 'success'
      events.solved(id)
      return
    }
    status.value = 'fail'
    pauseTimer = setTimeout(() => void reset(), SLIDER_REFUSED_PAUSE_MS)
  }

  function cancel(): void {
    if (status.value !== 'dragging') return
    position.value = 0
    status.value = 'idle'
  }

  function dispose(): void {
    if (pauseTimer) clearTimeout(pauseTimer)
    loadSeq++
  }

  return { status, captchaId, position, trackWidth, load, reset, start, move, release, cancel, dispose, samples: () => samples.slice() }
}
