// Pure rules of voice messages: the recorder's format, the level bars, the file name.

export const VOICE_MIME_TYPES = [
  'audio/webm;codecs=opus',
  'audio/webm',
  'audio/mp4',
  'audio/mp4;codecs=mp4a.40.2',
  'audio/aac',
  'audio/ogg;codecs=opus',
  'audio/ogg',
] as const

export const VOICE_MIN_MS = 1000
export const VOICE_MAX_SECONDS = 60
export const VOICE_TIME_SLICE_MS = 250
export const VOICE_TICK_MS = 100
export const VOICE_CANCEL_SWIPE_PX = 100
export const VOICE_BAR_COUNT = 20

/** The first type the platform records, or '' for its default. */
export function pickVoiceMimeType(isSupported: (type: string) => boolean): string {
  for (const type of VOICE_MIME_TYPES) {
    try {
      if (isSupported(type)) return type
    } catch {
      /* an unsupported query counts as no */
    }
  }
  return ''
}

/** Bar heights in percent for a volume in 0..1, bars counted from 1. */
export function voiceBarHeights(volume: number): number[] {
  const v = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 0
  return Array.from({ length: VOICE_BAR_COUNT }, (_, k) => {
    const i = k + 1
    return Math.min(100, 18 + v * 72 + (i % 5) * 4)
  })
}

export function voiceExtension(mime: string): string {
  const t = (mime || '').toLowerCase()
  if (/mp4|m4a|aac/.test(t)) return 'm4a'
  if (/mpeg|mp3/.test(t)) return 'mp3'
  for (const ext of ['ogg', 'wav', 'webm', 'caf']) if (t.includes(ext)) return ext
  return 'm4a'
}

export function voiceFileName(mime: string, nowMs: number): string {
  return `voice_${nowMs}.${voiceExtension(mime)}`
}

export function formatVoiceDuration(seconds: number): string {
  return `${Math.max(0, Math.floor(seconds))}"`
}
