// QR scanning over jsqr: decoding a chosen image and a camera loop that reads a centred
// 250 × 250 box ten times a second from the rear camera. The pages own the UI; this owns the camera.
import jsQR from 'jsqr'

export type ScanErrorKind = 'no-camera' | 'permission' | 'no-device' | 'https' | 'unknown'

export interface ScanError {
  kind: ScanErrorKind
  message: string
}

export const SCAN_FPS = 10
export const SCAN_BOX = 250

export class NoCameraError extends Error {
  constructor() {
    super('no camera')
    this.name = 'NoCameraError'
  }
}

/** Sorts a camera start failure into the classes the pages explain. */
export function classifyScanError(err: unknown): ScanError {
  const name = err && typeof err === 'object' && 'name' in err ? String((err as { name: unknown }).name) : ''
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : ''
  if (name === 'NoCameraError') return { kind: 'no-camera', message }
  if (name === 'NotAllowedError' || name === 'PermissionDeniedError') return { kind: 'permission', message }
  if (name === 'NotFoundError' || name === 'DevicesNotFoundError') return { kind: 'no-device', message }
  if (message.includes('HTTPS') || message.includes('localhost')) return { kind: 'https', message }
  return { kind: 'unknown', message }
}

function mirror(data: Uint8ClampedArray, width: number, height: number): Uint8ClampedArray {
  const out = new Uint8ClampedArray(data.length)
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const from = (y * width + x) * 4
      const to = (y * width + (width - 1 - x)) * 4
      out[to] = data[from]
      out[to + 1] = data[from + 1]
      out[to + 2] = data[from + 2]
      out[to + 3] = data[from + 3]
    }
  }
  return out
}

/** Reads a QR code from RGBA pixels, also when the picture is mirrored. */
export function decodeQrPixels(data: Uint8ClampedArray, width: number, height: number): string | null {
  const hit = jsQR(data, width, height, { inversionAttempts: 'attemptBoth' })
  if (hit?.data) return hit.data
  const flipped = jsQR(mirror(data, width, height), width, height, { inversionAttempts: 'dontInvert' })
  return flipped?.data || null
}

/** Reads a QR code from an image file; rejects when there is none or the image cannot be read. */
export async function decodeQrFromFile(file: Blob): Promise<string> {
  const url = URL.createObjectURL(file)
  try {
    const img = await new Promise<HTMLImageElement>((resolve, reject) => {
      const el = new Image()
      el.onload = () => resolve(el)
      el.onerror = () => reject(new Error('unreadable image'))
      el.src = url
    })
    // Large photos are scaled down: jsqr is quick enough on ~1000 px and finds codes as well.
    const scale = Math.min(1, 1200 / Math.max(img.naturalWidth, img.naturalHeight))
    const w = Math.max(1, Math.round(img.naturalWidth * scale))
    const h = Math.max(1, Math.round(img.naturalHeight * scale))
    const canvas = document.createElement('canvas')
    canvas.width = w
    canvas.height = h
    const ctx = canvas.getContext('2d', { willReadFrequently: true })
    if (!ctx) throw new Error('no drawing surface')
    ctx.drawImage(img, 0, 0, w, h)
    const text = decodeQrPixels(ctx.getImageData(0, 0, w, h).data, w, h)
    if (!text) throw new Error('no QR code found')
    return text
  } finally {
    URL.revokeObjectURL(url)
  }
}

export interface CameraScanner {
  start(): Promise<void>
  stop(): void
  readonly running: boolean
}

/**
 * A camera scanner drawing into `video`. `onText` gets each decoded text once; the loop stops
 * itself before calling it, so the caller decides whether to start again.
 */
export function createCameraScanner(video: HTMLVideoElement, onText: (text: string) => void): CameraScanner {
  let stream: MediaStream | null = null
  let timer: ReturnType<typeof setInterval> | null = null
  const canvas = document.createElement('canvas')
  canvas.width = SCAN_BOX
  canvas.height = SCAN_BOX

  const stop = () => {
    if (timer) clearInterval(timer)
    timer = null
    stream?.getTracks().forEach((t) => t.stop())
    stream = null
    video.srcObject = null
  }

  const tick = () => {
    if (!stream || video.readyState < 2 || !video.videoWidth) return
    const ctx = canvas.getContext('2d', { willReadFrequently: true })
    if (!ctx) return
    // The scan box is the centred square of the frame, scaled to 250 × 250.
    const side = Math.min(video.videoWidth, video.videoHeight)
    ctx.drawImage(video, (video.videoWidth - side) / 2, (video.videoHeight - side) / 2, side, side, 0, 0, SCAN_BOX, SCAN_BOX)
    const text = decodeQrPixels(ctx.getImageData(0, 0, SCAN_BOX, SCAN_BOX).data, SCAN_BOX, SCAN_BOX)
    if (text) {
      stop()
      onText(text)
    }
  }

  return {
    async start() {
      stop()
      if (!navigator.mediaDevices?.getUserMedia) throw new NoCameraError()
      stream = await navigator.mediaDevices.getUserMedia({
        video: { facingMode: 'environment', aspectRatio: 1 },
        audio: false,
      })
      video.srcObject = stream
      video.setAttribute('playsinline', 'true')
      await video.play().catch(() => undefined)
      timer = setInterval(tick, 1000 / SCAN_FPS)
    },
    stop,
    get running() {
      return stream !== null
    },
  }
}
