// One run of the upload bench in the page (served by devservice, so on the API's origin): the
// same 200 MiB through the resumable upload (40 parts of 5 MiB) and as one plain signed PUT.
// `first=plain` times the plain PUT first (the runner alternates, so neither side always goes
// first).
// Publishes window.__bench {resumableMs, plainMs, bytes, parts} or {error}.
import { registerRequestSession } from '@/core/session'
import { silentRequest } from '@/core/request'
import { uploadWithResume } from '@/media'

const MiB = 1024 * 1024
const params = new URLSearchParams(location.search)
const token = params.get('token') ?? ''
const size = Number(params.get('mib') ?? 200) * MiB
const plainFirst = params.get('first') === 'plain'
registerRequestSession({ accessToken: () => token, refresh: async () => Promise.reject(new Error('no refresh')), clear: () => {} })

function body(): File {
  const chunk = new Uint8Array(MiB)
  for (let i = 0; i < chunk.length; i++) chunk[i] = (i * 31 + (i >> 9)) & 0xff
  const parts: BlobPart[] = []
  for (let i = 0; i < size / MiB; i++) parts.push(chunk)
  return new File(parts, `bench-${Date.now()}.bin`, { type: 'application/octet-stream', lastModified: Date.now() })
}

function put(url: string, file: Blob, type: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest()
    xhr.open('PUT', url)
    xhr.setRequestHeader('Content-Type', type)
    xhr.onload = () => resolve(xhr.status)
    xhr.onerror = () => reject(new Error('PUT failed'))
    xhr.send(file)
  })
}

async function resumable(file: File) {
  let parts = 0
  const t0 = performance.now()
  const r = await uploadWithResume(file, 'file', (p) => (parts = Math.max(parts, p.totalChunks ?? 0)))
  const resumableMs = performance.now() - t0
  // Where the resumable time went, from the resource timings of its requests.
  const spent = (match: (u: string) => boolean) =>
    performance
      .getEntriesByType('resource')
      .filter((e) => match(e.name))
      .reduce((a, e) => a + e.duration, 0)
  const phases = {
    partsMs: spent((u) => u.includes('/objects/') && u.includes('partNumber')),
    completeMs: spent((u) => u.includes('/multipart/complete')),
    signMs: spent((u) => u.includes('/multipart/init') || u.includes('/multipart/parts')),
  }
  if (!r.success) throw new Error(`resumable: ${r.error}`)
  return { resumableMs, parts, ...phases }
}

async function plain(file: File) {
  const cred = await silentRequest<{ data: { uploadUrl: string; contentType: string } }>({
    url: '/files/s3/credentials',
    method: 'POST',
    data: { fileName: 'plain.bin', fileSize: file.size, fileType: 'application/octet-stream', category: 'file' },
  })
  const t1 = performance.now()
  const status = await put(cred.data.uploadUrl, file, cred.data.contentType)
  const plainMs = performance.now() - t1
  if (status !== 200) throw new Error(`plain PUT: ${status}`)
  return plainMs
}

async function run(): Promise<void> {
  const file = body()
  // The page hands a new file's bytes to the browser's blob store in the background; the first
  // upload would wait for that. A chosen file is on disk already, so both sides start after it.
  await file.slice(file.size - 1).arrayBuffer()
  let plainMs = plainFirst ? await plain(file) : 0
  const r = await resumable(file)
  if (!plainFirst) plainMs = await plain(file)
  ;(window as unknown as { __bench: unknown }).__bench = { plainMs, bytes: file.size, ...r }
}

run().catch((e) => ((window as unknown as { __bench: unknown }).__bench = { error: e instanceof Error ? e.message : String(e) }))
