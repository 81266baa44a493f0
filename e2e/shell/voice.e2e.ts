// Recording in the real shell: media streams are on and the test build's mock microphone yields
// a non-empty recording through the same calls the voice recorder makes. (A WebDriver session
// grants capture requests itself, so which requests the shell grants is checked by the unit
// tests of its decision, not here.)
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { shellServicePort, startShell, type Shell } from '../support/webdriver'


describe('voice recording in the shell', () => {
  let svc: DevService
  let shell: Shell

  beforeAll(async () => {
    svc = await startDevService({ port: shellServicePort(), web: false })
    shell = await startShell()
    await shell.until('return document.readyState === "complete" && location.protocol === "velnor:"', 30_000)
  }, 120_000)

  afterAll(async () => {
    await shell?.close()
    await svc?.stop()
  })

  it('records a non-empty file from the mock microphone', async () => {
    const result = await shell.call<{ size: number; type: string; tracks: number; label: string }>(`
      const stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true } })
      const types = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4', 'audio/mp4;codecs=mp4a.40.2', 'audio/aac', 'audio/ogg;codecs=opus', 'audio/ogg']
      const type = types.find((t) => MediaRecorder.isTypeSupported(t)) || ''
      const recorder = type ? new MediaRecorder(stream, { mimeType: type }) : new MediaRecorder(stream)
      const chunks = []
      recorder.ondataavailable = (e) => { if (e.data && e.data.size > 0) chunks.push(e.data) }
      await new Promise((resolve, reject) => { recorder.onstart = resolve; recorder.onerror = reject; recorder.start(250) })
      await new Promise((r) => setTimeout(r, 1500))
      await new Promise((resolve) => { recorder.onstop = resolve; recorder.stop() })
      const track = stream.getAudioTracks()[0]
      stream.getTracks().forEach((t) => t.stop())
      const blob = new Blob(chunks, { type: recorder.mimeType || type })
      return { size: blob.size, type: blob.type, tracks: stream.getAudioTracks().length, label: track ? track.label : '' }
    `)
    expect(result).not.toHaveProperty('error')
    const r = result as { size: number; tracks: number }
    expect(r.tracks).toBe(1)
    expect(r.size).toBeGreaterThan(0)
  }, 60_000)
})
