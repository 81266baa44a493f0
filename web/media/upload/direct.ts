// The direct upload: credentials from the service, one PUT (or form POST) to the storage with
// three attempts, then the completion call. In the desktop shell the same steps run through
// `appFetch` (the shell's HTTP plug-in), since the web view's own stack is bound by the policy.
import { getApiBaseUrl } from '@/core/apiBase'
import { silentRequest } from '@/core/request'
import { heldAccessToken } from '@/core/session'
import { appFetch } from '@/platform/appFetch'
import { isDesktopShell } from '@/platform/host'
import { resolveFileUrl } from './fileUrls'
import { mimeTypeOf } from './mime'
import { withAttempts, xmlErrorText } from './retry'
import { num, str, type DirectUploadResult, type Rec, type UploadResultData } from './types'

export const BROWSER_UPLOAD_TIMEOUT = 60_000
export const NO_URL_TEXT = '上传完成但未返回可访问地址'
export const CDN_TEXT = '上传服务配置异常（凭证指向 CDN），请稍后重试或联系管理员'

export type PercentCallback = (percentage: number) => void

interface Credentials {
  uploadUrl: string
  formData: Record<string, string>
  key: string
  method: string
  contentType: string
  objectUrl: string
}

function readCredentials(data: Rec | undefined): Credentials {
  const d = data ?? {}
  return {
    uploadUrl: str(d.uploadUrl),
    formData: (d.formData && typeof d.formData === 'object' ? d.formData : {}) as Record<string, string>,
    key: str(d.key),
    method: str(d.method) || 'POST',
    contentType: str(d.contentType),
    objectUrl: str(d.objectUrl),
  }
}

function pointsAtCdn(url: string): boolean {
  try {
    return new URL(url).hostname.toLowerCase().startsWith('cdn.')
  } catch {
    return false
  }
}

/** The upload result from a completion reply, with the credentials' object URL as fallback. */
export function buildUploadResult(reply: Rec | undefined, file: File, fallbackObjectUrl: string, key?: string): UploadResultData | null {
  const r = reply ?? {}
  const urls = (r.urls ?? {}) as Rec
  const raw = str(r.url) || str(r.objectUrl) || str(urls.original) || str(urls.download) || fallbackObjectUrl
  if (!raw) return null
  const url = resolveFileUrl(raw)
  return {
    id: str(r.id),
    url,
    objectUrl: str(r.objectUrl) || fallbackObjectUrl || url,
    key: str(r.key) || key,
    fileName: str(r.fileName) || str(r.name) || str(r.originalName) || file.name,
    originalName: str(r.originalName) || file.name,
    size: num(r.size) || num(r.fileSize) || file.size,
    mimeType: str(r.mimeType) || str(r.contentType) || mimeTypeOf(file),
  }
}

function putWithXhr(creds: Credentials, file: File, mime: string, onPercent: PercentCallback): Promise<void> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest()
    xhr.open(creds.method.toUpperCase(), creds.uploadUrl)
    xhr.timeout = BROWSER_UPLOAD_TIMEOUT
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) onPercent(Math.round(5 + 90 * (e.loaded / e.total)))
    }
    xhr.onload = () => {
      if (xhr.status >= 200 && xhr.status < 300) return resolve()
      const body = typeof xhr.responseText === 'string' ? xhr.responseText : ''
      reject(new Error(xmlErrorText(body, xhr.statusText) ?? `上传失败 (HTTP ${xhr.status})`))
    }
    xhr.onerror = () => reject(new Error('网络错误，请检查网络连接'))
    xhr.ontimeout = () => reject(new Error('上传超时，请检查网络连接'))
    if (creds.method.toUpperCase() === 'PUT') {
      xhr.setRequestHeader('Content-Type', creds.contentType || mime)
      xhr.send(file)
    } else {
      xhr.send(formOf(creds, file))
    }
  })
}

function formOf(creds: Credentials, file: File): FormData {
  const form = new FormData()
  for (const [k, v] of Object.entries(creds.formData)) form.append(k, String(v))
  form.append('file', file, file.name)
  return form
}

async function uploadInBrowser(file: File, category: string, onPercent: PercentCallback): Promise<DirectUploadResult> {
  const mime = mimeTypeOf(file)
  onPercent(2)
  const cred = await silentRequest<Rec>({
    url: '/files/s3/credentials',
    method: 'POST',
    data: { fileName: file.name, fileSize: file.size, fileType: mime, category },
  })
  if (cred?.success !== true || cred?.code !== 200) return { success: false, message: str(cred?.message) || '获取上传凭证失败' }
  onPercent(5)
  const creds = readCredentials(cred.data as Rec)
  if (!creds.uploadUrl || !creds.key) {
    return { success: false, message: `凭证数据不完整: uploadUrl=${!!creds.uploadUrl}, key=${!!creds.key}` }
  }
  if (pointsAtCdn(creds.uploadUrl)) return { success: false, message: CDN_TEXT }
  await withAttempts(() => putWithXhr(creds, file, mime, onPercent))
  onPercent(95)
  const done = await silentRequest<Rec>({
    url: '/files/s3/complete',
    method: 'POST',
    data: { key: creds.key, fileName: file.name, fileType: mime, fileSize: file.size, category },
  })
  if (done?.success !== true || done?.code !== 200) return { success: false, message: str(done?.message) || '完成上传失败' }
  onPercent(100)
  const data = buildUploadResult(done.data as Rec, file, creds.objectUrl, creds.key)
  return data ? { success: true, url: data.url, data } : { success: false, message: NO_URL_TEXT }
}

async function shellJson(path: string, body: Rec): Promise<Rec> {
  const token = heldAccessToken()
  const reply = await appFetch(`${getApiBaseUrl()}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  })
  return ((await reply.json().catch(() => ({}))) ?? {}) as Rec
}

async function uploadInShell(file: File, category: string, onPercent: PercentCallback): Promise<DirectUploadResult> {
  const mime = mimeTypeOf(file)
  onPercent(2)
  const cred = await shellJson('/files/s3/credentials', { fileName: file.name, fileSize: file.size, fileType: mime, category })
  if (cred.success !== true && cred.code !== 200) return { success: false, message: str(cred.message) || '获取上传凭证失败' }
  onPercent(5)
  const creds = readCredentials(cred.data as Rec)
  if (!creds.uploadUrl || !creds.key) return { success: false, message: '凭证数据不完整' }
  if (pointsAtCdn(creds.uploadUrl)) return { success: false, message: CDN_TEXT }
  const put = creds.method.toUpperCase() === 'PUT'
  await withAttempts(async () => {
    const reply = await appFetch(creds.uploadUrl, {
      method: creds.method.toUpperCase(),
      headers: put ? { 'Content-Type': creds.contentType || mime } : {},
      body: put ? new Uint8Array(await file.arrayBuffer()) : formOf(creds, file),
    })
    if (reply.status < 200 || reply.status > 299) throw new Error(`上传失败 HTTP ${reply.status}`)
  })
  onPercent(95)
  const done = await shellJson('/files/s3/complete', { key: creds.key, fileName: file.name, fileType: mime, fileSize: file.size, category })
  if (done.success !== true && done.code !== 200) return { success: false, message: str(done.message) || '完成上传失败' }
  onPercent(100)
  const data = buildUploadResult(done.data as Rec, file, creds.objectUrl, creds.key)
  return data ? { success: true, url: data.url, data } : { success: false, message: NO_URL_TEXT }
}

/** Stores a file; never throws. */
export async function uploadToS3(file: File, category = 'file', onPercent: PercentCallback = () => {}): Promise<DirectUploadResult> {
  const shell = isDesktopShell()
  try {
    return shell ? await uploadInShell(file, category, onPercent) : await uploadInBrowser(file, category, onPercent)
  } catch (e) {
    const message = e instanceof Error ? e.message : ''
    return { success: false, message: message || (shell ? '网络连接失败，请检查网络设置' : 'S3 上传失败') }
  }
}
