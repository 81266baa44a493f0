import { describe, expect, it } from 'vitest'
import { formatVoiceDuration, pickVoiceMimeType, voiceBarHeights, voiceExtension, voiceFileName } from './voiceRules'

describe('voice bars', () => {
  it('follow the volume with a repeating step, capped at 100%', () => {
    const silent = voiceBarHeights(0)
    expect(silent).toHaveLength(20)
    expect(silent.slice(0, 5)).toEqual([22, 26, 30, 34, 18])
    expect(voiceBarHeights(0.5)[0]).toBeCloseTo(58)
    expect(voiceBarHeights(1)).toEqual(Array.from({ length: 4 }, () => [94, 98, 100, 100, 90]).flat())
    expect(voiceBarHeights(Number.NaN)).toEqual(silent)
  })
})

describe('voice files', () => {
  it.each([
    ['audio/webm;codecs=opus', 'webm'],
    ['audio/mp4', 'm4a'],
    ['audio/aac', 'm4a'],
    ['audio/x-m4a', 'm4a'],
    ['audio/mpeg', 'mp3'],
    ['audio/ogg;codecs=opus', 'ogg'],
    ['audio/wav', 'wav'],
    ['audio/x-caf', 'caf'],
    ['', 'm4a'],
    ['application/octet-stream', 'm4a'],
  ])('%s → %s', (mime, ext) => {
    expect(voiceExtension(mime)).toBe(ext)
  })

  it('names the file by the time', () => {
    expect(voiceFileName('audio/webm', 1700000000123)).toBe('voice_1700000000123.webm')
    expect(formatVoiceDuration(7.9)).toBe('7"')
  })

  it('picks the first type the platform records, else its default', () => {
    expect(pickVoiceMimeType((t) => t === 'audio/ogg' || t === 'audio/mp4')).toBe('audio/mp4')
    expect(pickVoiceMimeType(() => false)).toBe('')
    expect(
      pickVoiceMimeType(() => {
        throw new Error('no')
      }),
    ).toBe('')
  })
})
