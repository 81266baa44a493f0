// Recording in the real shell: media streams are on and the test build's mock microphone yields
// a non-empty recording through the same calls the voice recorder makes; a frame of another
// origin that our page embeds with allow="microphone" gets no microphone. (A WebDriver session
// answers capture requests itself, so the native half of the decision is checked by its unit
// tests; the frames' half runs in the page and is seen here.)
import { createServer, type Server } from 'node:http'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { shellServicePort, startShell, type Shell } from '../support/webdriver'

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

// A page on another loopback host, as a site the in-app browser or an article could frame.
async function foreignSite(): Promise<{ server: Server; origin: string }> {
  const server = createServer((_req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
    res.end('<!doctype html><title>foreign</title><p>foreign page</p>')
  })
  await new Promise<void>((ok, fail) => {
    server.once('error', fail)
    server.listen(0, '127.0.0.2', () => ok())
  })
  const addr = server.address()
  const port = typeof addr === 'object' && addr ? addr.port : 0
  return { server, origin: `http://127.0.0.2:${port}` }
}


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

  it('refuses the microphone to a foreign frame whatever its allow attribute says', async () => {
    const site = await foreignSite()
    try {
      await shell.call(`
        const frame = document.createElement('iframe')
        frame.id = 'foreign-capture'
        frame.setAttribute('allow', 'microphone; camera; display-capture')
        frame.src = arguments[0] + '/'
        await new Promise((resolve, reject) => { frame.onload = resolve; frame.onerror = reject; document.body.appendChild(frame) })
      `, site.origin)
      const found = await shell.request<Record<string, string>>('POST', '/element', { using: 'css selector', value: '#foreign-capture' })
      await shell.request('POST', '/frame', { id: { [ELEMENT]: Object.values(found)[0] } })
      try {
        const inFrame = await shell.call<{ origin: string; direct: string; nested: string }>(`
          const attempt = async (w) => {
            try {
              const stream = await w.navigator.mediaDevices.getUserMedia({ audio: true })
              stream.getTracks().forEach((t) => t.stop())
              return 'granted'
            } catch (e) { return e && e.name ? e.name : String(e) }
          }
          // A same-origin child of its own, delegated the microphone again, is refused too.
          const child = document.createElement('iframe')
          child.setAttribute('allow', 'microphone')
          await new Promise((resolve) => { child.onload = resolve; child.src = 'about:blank'; document.body.appendChild(child) })
          return { origin: self.origin, direct: await attempt(window), nested: await attempt(child.contentWindow) }
        `)
        expect(inFrame).toEqual({ origin: site.origin, direct: 'NotAllowedError', nested: 'NotAllowedError' })
      } finally {
        await shell.request('POST', '/frame/parent', {})
      }
      // Our own page still records: the refusal above is the frame's, not a broken microphone.
      const own = await shell.call<{ origin: string; tracks: number }>(`
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true })
        const tracks = stream.getAudioTracks().length
        stream.getTracks().forEach((t) => t.stop())
        document.getElementById('foreign-capture').remove()
        return { origin: self.origin, tracks }
      `)
      expect(own).toEqual({ origin: 'velnor://localhost', tracks: 1 })
    } finally {
      await new Promise((r) => site.server.close(r))
    }
  }, 60_000)
})
