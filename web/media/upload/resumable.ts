// The resumable upload: files from 10 MiB go to storage in 5 MiB parts; each finished part is
// written to browser storage at once, so a later upload of the same file (same name, size and
// modification time, same account and category) sends only the parts still missing. Smaller
// files take the direct road.
import { currentUser } from '@/core/currentUser'
import { silentRequest } from '@/core/request'
import { uploadToS3 } from './direct'
import { resolveFileUrl } from './fileUrls'
import { MULTIPART_THRESHOLD, PART_SIZE, mimeTypeOf } from './mime'
import { withAttempts } from './retry'
import { num, str, type Rec, type ResumableUploadResult, type UploadProgress, type UploadResultData } from './types'

export const SESSION_MAX_AGE_MS = 24 * 60 * 60 * 1000
export const ETAG_TEXT = '无法读取ETag，请检查S3/CloudFront CORS是否暴露 ETag 头'
const PART_TIMEOUT = 60_000

export interface UploadSession {
  fileId: string
  fileName: string
  fileSize: number
  fileType: string
  key: string
  uploadId: string
  uploadedParts: { partNumber: number; etag: string }[]
  totalChunks: number
  createdAt: number
  userId: string
  category: string
}

export type ProgressCallback = (p: UploadProgress) => void

export const fileIdOf = (file: File): string => `${file.name}_${file.size}_${file.lastModified}`

const userIdNow = (): string => str(currentUser()?.id)

/** The storage key: one account's session of one category never answers another's. */
export const sessionKeyOf = (fileId: string, userId: string, category: string): string =>
  `upload_session_${userId}_${category}_${fileId}`

export function readSession(fileId: string, userId: string, category: string, now = Date.now()): UploadSession | null {
  const key = sessionKeyOf(fileId, userId, category)
  let session: UploadSession | null = null
  try {
    session = JSON.parse(localStorage.getItem(key) ?? 'null') as UploadSession | null
  } catch {
    session = null
  }
  if (!session || session.userId !== userId || session.category !== category || !session.uploadId) return null
  if (now - num(session.createdAt) > SESSION_MAX_AGE_MS) {
    localStorage.removeItem(key)
    return null
  }
  return session
}

function storeSession(s: UploadSession): void {
  try {
    localStorage.setItem(sessionKeyOf(s.fileId, s.userId, s.category), JSON.stringify(s))
  } catch {
    /* best effort: without storage the upload simply cannot resume */
  }
}

function dropSession(s: UploadSession): void {
  try {
    localStorage.removeItem(sessionKeyOf(s.fileId, s.userId, s.category))
  } catch {
    /* nothing to drop */
  }
}

async function call(url: string, data: Rec, failText: string): Promise<Rec> {
  let reply: Rec
  try {
    reply = (await silentRequest<Rec>({ url, method: 'POST', data })) ?? {}
  } catch (e) {
    throw new Error((e instanceof Error && e.message) || failText)
  }
  if (reply.success === false) throw new Error(str(reply.message) || failText)
  return (reply.data ?? {}) as Rec
}

function putPart(url: string, blob: Blob, n: number, onSent: (bytes: number) => void): Promise<string> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest()
    xhr.open('PUT', url)
    xhr.timeout = PART_TIMEOUT
    xhr.setRequestHeader('Content-Type', 'application/octet-stream')
    xhr.upload.onprogress = (e) => onSent(e.loaded)
    xhr.onload = () => {
      if (xhr.status < 200 || xhr.status >= 300) return reject(new Error(`分片 ${n} 上传失败: ${xhr.statusText || xhr.status}`))
      const etag = (xhr.getResponseHeader('ETag') ?? '').replace(/"/g, '')
      if (!etag) return reject(new Error(ETAG_TEXT))
      resolve(etag)
    }
    xhr.onerror = () => reject(new Error(`分片 ${n} 上传网络错误`))
    xhr.ontimeout = () => reject(new Error(`分片 ${n} 上传超时`))
    xhr.send(blob)
  })
}

function directWithProgress(file: File, category: string, onProgress: ProgressCallback): Promise<ResumableUploadResult> {
  return uploadToS3(file, category, (p) =>
    onProgress({ loaded: Math.round((p / 100) * file.size), total: file.size, percentage: p, stage: p === 100 ? 'completing' : 'uploading' }),
  ).then((r) => {
    if (r.success) {
      onProgress({ loaded: file.size, total: file.size, percentage: 100, stage: 'completed' })
      return { success: true, data: r.data }
    }
    onProgress({ loaded: 0, total: file.size, percentage: 0, stage: 'failed' })
    return { success: false, error: r.message }
  })
}

async function startSession(file: File, category: string, fileId: string, userId: string, onProgress: ProgressCallback): Promise<UploadSession> {
  const totalChunks = Math.ceil(file.size / PART_SIZE)
  onProgress({ loaded: 0, total: file.size, percentage: 0, stage: 'preparing', currentChunk: 0, totalChunks })
  const fileType = mimeTypeOf(file)
  const init = await call('/files/s3/multipart/init', { fileName: file.name, fileType, category }, '初始化分片上传失败')
  const session: UploadSession = {
    fileId,
    fileName: file.name,
    fileSize: file.size,
    fileType,
    key: str(init.key),
    uploadId: str(init.uploadId),
    uploadedParts: [],
    totalChunks,
    createdAt: Date.now(),
    userId,
    category,
  }
  if (!session.key || !session.uploadId) throw new Error('初始化分片上传失败')
  storeSession(session)
  return session
}

/**
 * Parts on the wire at once. One part at a time leaves the line idle between a part's answer and
 * the next part's first byte (the answer's round trip, the service storing the part); a few in
 * flight fill those gaps. A finished part joins the stored session only once every part before
 * it has, so after a failure the session holds exactly the parts before the first missing one and
 * the next upload of the file resumes after them.
 */
export const PARTS_IN_FLIGHT = 3

async function sendMissingParts(file: File, session: UploadSession, onProgress: ProgressCallback): Promise<void> {
  const done = new Set(session.uploadedParts.map((p) => p.partNumber))
  const missing: number[] = []
  for (let n = 1; n <= session.totalChunks; n++) if (!done.has(n)) missing.push(n)
  if (missing.length === 0) return
  const reply = await call('/files/s3/multipart/parts', { key: session.key, uploadId: session.uploadId, parts: missing }, '获取分片上传URL失败')
  const urls = new Map<number, string>()
  for (const u of (Array.isArray(reply.urls) ? reply.urls : []) as Rec[]) urls.set(num(u.partNumber), str(u.url))

  const sending = new Map<number, number>() // part → bytes sent so far
  const finished = new Map<number, string>() // part → ETag, waiting for a part before it
  let next = 0
  let stored = 0
  let failure: Error | null = null
  const partsDone = () => session.uploadedParts.length + finished.size

  const reportSending = () => {
    let inFlight = 0
    for (const bytes of sending.values()) inFlight += bytes
    const loaded = Math.min(file.size, partsDone() * PART_SIZE + inFlight)
    onProgress({
      loaded,
      total: file.size,
      percentage: Math.round((loaded / file.size) * 100),
      stage: 'uploading',
      currentChunk: partsDone() + 1,
      totalChunks: session.totalChunks,
    })
  }

  const storeInOrder = () => {
    let added = false
    while (stored < missing.length && finished.has(missing[stored])) {
      const n = missing[stored++]
      session.uploadedParts = [...session.uploadedParts, { partNumber: n, etag: finished.get(n) as string }]
      finished.delete(n)
      added = true
    }
    if (added) storeSession(session)
  }

  const lane = async () => {
    while (!failure && next < missing.length) {
      const n = missing[next++]
      const url = urls.get(n)
      if (!url) {
        failure ??= new Error('获取分片上传URL失败')
        return
      }
      const blob = file.slice((n - 1) * PART_SIZE, Math.min(n * PART_SIZE, file.size))
      let etag: string
      try {
        etag = await withAttempts(() =>
          putPart(url, blob, n, (bytes) => {
            sending.set(n, bytes)
            reportSending()
          }),
        )
      } catch (e) {
        sending.delete(n)
        failure ??= new Error((e instanceof Error && e.message) || `分片 ${n} 上传失败`)
        return
      }
      sending.delete(n)
      finished.set(n, etag)
      storeInOrder()
      const count = partsDone()
      onProgress({
        loaded: Math.min(file.size, count * PART_SIZE),
        total: file.size,
        percentage: Math.round((count / session.totalChunks) * 100),
        stage: 'uploading',
        currentChunk: count,
        totalChunks: session.totalChunks,
      })
    }
  }
  await Promise.all(Array.from({ length: Math.min(PARTS_IN_FLIGHT, missing.length) }, lane))
  if (failure) throw failure
}

function resultOf(reply: Rec, file: File): UploadResultData | null {
  const rec = (reply.file ?? {}) as Rec
  const raw = str(reply.url) || str(reply.objectUrl) || str(reply.downloadUrl) || str(rec.url)
  if (!raw) return null
  const url = resolveFileUrl(raw)
  return {
    id: str(reply.id) || str(rec.id),
    url,
    objectUrl: str(reply.objectUrl) || url,
    key: str(reply.key) || undefined,
    fileName: str(reply.fileName) || str(rec.fileName) || file.name,
    originalName: str(reply.originalName) || str(rec.originalName) || file.name,
    size: num(reply.size) || num(rec.size) || file.size,
    mimeType: str(reply.mimeType) || str(rec.mimeType) || mimeTypeOf(file),
  }
}

/** Stores a file, resuming a stored session of the same file; never throws. */
export async function uploadWithResume(file: File, category = 'file', onProgress: ProgressCallback = () => {}): Promise<ResumableUploadResult> {
  const fileId = fileIdOf(file)
  const userId = userIdNow()
  let session = readSession(fileId, userId, category)
  if (!session && file.size < MULTIPART_THRESHOLD) return directWithProgress(file, category, onProgress)
  const fail = (error: string): ResumableUploadResult => {
    onProgress({ loaded: 0, total: file.size, percentage: 0, stage: 'failed' })
    return { success: false, error }
  }
  try {
    session ??= await startSession(file, category, fileId, userId, onProgress)
    await sendMissingParts(file, session, onProgress)
  } catch (e) {
    return fail((e instanceof Error && e.message) || '分片上传失败')
  }
  onProgress({ loaded: file.size, total: file.size, percentage: 100, stage: 'completing', currentChunk: session.totalChunks, totalChunks: session.totalChunks })
  const parts = [...session.uploadedParts].sort((a, b) => a.partNumber - b.partNumber)
  dropSession(session)
  let reply: Rec
  try {
    reply = (await silentRequest<Rec>({
      url: '/files/s3/multipart/complete',
      method: 'POST',
      data: { key: session.key, uploadId: session.uploadId, parts, fileName: file.name, fileType: session.fileType, fileSize: file.size, category },
    })) ?? {}
  } catch (e) {
    return fail((e instanceof Error && e.message) || '完成分片上传失败')
  }
  if (reply.success === false) return fail(str(reply.message) || '完成分片上传失败')
  const data = resultOf((reply.data ?? {}) as Rec, file)
  if (!data) return fail('完成分片上传失败')
  onProgress({ loaded: file.size, total: file.size, percentage: 100, stage: 'completed', currentChunk: session.totalChunks, totalChunks: session.totalChunks })
  return { success: true, data }
}
