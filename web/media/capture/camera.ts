// The camera behind the capture screen: opening it (the current facing, then the other, then any
// camera), the texts of opening errors, the recorder type, and the names of captured files.

export type Facing = 'environment' | 'user'

export interface OpenedCamera {
  stream: MediaStream
  facing: Facing
}

export type GetUserMedia = (constraints: MediaStreamConstraints) => Promise<MediaStream>

const other = (f: Facing): Facing => (f === 'environment' ? 'user' : 'environment')

/** Opens a camera without audio; `facing` is the one that answered (unchanged for "any camera"). */
export async function openCamera(get: GetUserMedia, facing: Facing, audio = false): Promise<OpenedCamera> {
  const tries: [MediaStreamConstraints, Facing][] = [
    [{ video: { facingMode: { ideal: facing } }, audio }, facing],
    [{ video: { facingMode: { ideal: other(facing) } }, audio }, other(facing)],
    [{ video: true, audio }, facing],
  ]
  let last: unknown = null
  for (const [constraints, f] of tries) {
    try {
      return { stream: await get(constraints), facing: f }
    } catch (e) {
      last = e
      // A refusal is the same for every camera: no point in asking again.
      if (isRefusal(e)) break
    }
  }
  throw last ?? new Error('无法打开摄像头')
}

function isRefusal(e: unknown): boolean {
  const name = (e as { name?: string } | null)?.name ?? ''
  const message = (e as { message?: string } | null)?.message ?? ''
  return name === 'NotAllowedError' || /permission|denied|拒绝|禁止/i.test(message)
}

/** The text shown when the camera cannot be opened. */
export function cameraErrorText(e: unknown, page: { isSecureContext: boolean; hostname: string }): string {
  if (isRefusal(e)) return '请允许访问摄像头'
  if (!page.isSecureContext && page.hostname !== 'localhost' && page.hostname !== '127.0.0.1') return '摄像头需要在 HTTPS 环境下使用'
  const message = (e as { message?: string } | null)?.message
  return message || '无法打开摄像头'
}

export const RECORDER_TYPES = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm', 'video/mp4']

export function pickRecorderType(isSupported: (type: string) => boolean): string {
  return RECORDER_TYPES.find((t) => isSupported(t)) ?? ''
}

export function capturedVideoName(type: string, now: number): string {
  return `camera-${now}.${type.includes('mp4') ? 'mp4' : 'webm'}`
}

/** Minutes:seconds of a recording, in 200 ms steps. */
export function elapsedText(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000)
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`
}

export const HOLD_FOR_VIDEO_MS = 350
export const FIRST_FRAME_WAIT_MS = 1200
