// `fileAPI`: every file request of the client. Upload engines live in upload/; downloads in
// downloads/.
import { resolveApiUrl } from '@/core/apiBase'
import type { ApiResult } from '@/core/apiResult'
import { callApi, silentRequest } from '@/core/request'
import { downloadFile, downloadFileToShellCache, type DownloadResult } from './downloads/download'
import { uploadToS3, type PercentCallback } from './upload/direct'
import { previewUrlOf, resolveFileUrl } from './upload/fileUrls'
import { mimeTypeOf } from './upload/mime'
import { str, type DirectUploadResult, type Rec } from './upload/types'

export interface FileListParams {
  page?: number
  limit?: number
  category?: string
  search?: string
  sortBy?: string
  sortOrder?: 'asc' | 'desc'
  startDate?: string
  endDate?: string
}

export interface StoredFile {
  id: string
  originalName: string
  fileName: string
  category: string
  mimeType: string
  size: number
  uploadTime: string
  url: string
  previewUrl: string
  deliveryTargetType?: string
  deliveryTargetName?: string
}

export interface FileListPage {
  files: StoredFile[]
  pagination: { page: number; limit: number; total: number }
}

const post = (url: string, data: Rec) => silentRequest<Rec>({ url, method: 'POST', data }).catch((e: unknown) => ({ success: false, message: e instanceof Error ? e.message : '' }) as Rec)

async function uploadForAppeal(file: File, onPercent: PercentCallback = () => {}): Promise<DirectUploadResult> {
  const fileType = mimeTypeOf(file)
  const reply = await post('/files/s3/appeal-credentials', { fileName: file.name, fileSize: file.size, fileType, category: 'image' })
  const d = (reply.data ?? {}) as Rec
  const uploadUrl = str(d.uploadUrl)
  const objectUrl = str(d.objectUrl)
  if (!uploadUrl || !objectUrl) return { success: false, message: '凭证数据不完整' }
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest()
    xhr.open(str(d.method) || 'PUT', uploadUrl)
    xhr.setRequestHeader('Content-Type', str(d.contentType) || fileType)
    xhr.upload.onprogress = (e) => e.lengthComputable && onPercent(Math.round((e.loaded / e.total) * 100))
    xhr.onload = () => {
      if (xhr.status < 200 || xhr.status >= 300) return resolve({ success: false, message: `上传失败 (HTTP ${xhr.status})` })
      const url = resolveFileUrl(objectUrl)
      resolve({ success: true, url, data: { id: '', url, objectUrl: url, fileName: file.name, originalName: file.name, size: file.size, mimeType: fileType } })
    }
    xhr.onerror = () => resolve({ success: false, message: '网络错误' })
    xhr.send(file)
  })
}

function toStoredFile(r: Rec): StoredFile {
  return {
    id: str(r.id),
    originalName: str(r.originalName) || str(r.fileName),
    fileName: str(r.fileName) || str(r.originalName),
    category: str(r.category),
    mimeType: str(r.mimeType),
    size: Number(r.size) || 0,
    uploadTime: str(r.uploadTime) || str(r.createdAt),
    url: resolveFileUrl(r.url),
    previewUrl: previewUrlOf(r),
    deliveryTargetType: str(r.deliveryTargetType) || undefined,
    deliveryTargetName: str(r.deliveryTargetName) || undefined,
  }
}

export const fileAPI = {
  uploadToS3,
  uploadFile: (file: File, onPercent?: PercentCallback) => uploadToS3(file, 'file', onPercent),
  uploadImage: (file: File, onPercent?: PercentCallback) => uploadToS3(file, 'image', onPercent),
  uploadForAppeal,

  /** The file's address from the service; the protected bytes address when it has none. */
  async getFileUrl(fileId: string): Promise<string> {
    const fallback = resolveApiUrl(`/api/v1/files/${encodeURIComponent(fileId)}`)
    try {
      const reply = await silentRequest<Rec>({ url: `/files/${encodeURIComponent(fileId)}/url`, method: 'GET' })
      return resolveFileUrl(str((reply?.data as Rec | undefined)?.url)) || fallback
    } catch {
      return fallback
    }
  },
  getS3UploadCredential: (body: Rec) => post('/files/s3/credentials', body),
  completeS3Upload: (body: Rec) => post('/files/s3/complete', body),
  getSignedDownloadUrl: (key: string) => silentRequest<Rec>({ url: '/files/s3/signed', method: 'GET', params: { key } }),
  initS3MultipartUpload: (body: Rec) => post('/files/s3/multipart/init', body),
  getS3MultipartUrls: (body: Rec) => post('/files/s3/multipart/parts', body),
  completeS3MultipartUpload: (body: Rec) => post('/files/s3/multipart/complete', body),
  abortS3MultipartUpload: (body: Rec) => post('/files/s3/multipart/abort', body),

  downloadFile,
  downloadFileToShellCache,
  /** The service's address of the file (else its protected bytes), saved under the file's key. */
  async downloadFileById(fileId: string, fileName: string, onPercent?: PercentCallback): Promise<DownloadResult> {
    const id = String(fileId ?? '').trim()
    if (!id) return { success: false, error: '获取下载链接失败' }
    const url = await fileAPI.getFileUrl(id)
    return downloadFile(url, fileName, onPercent, { fileKey: `id:${id}` })
  },

  deleteFile: (id: string): Promise<ApiResult> => callApi({ url: `/files/${encodeURIComponent(id)}`, method: 'DELETE' }, '', '删除失败'),
  renameFile: (id: string, name: string): Promise<ApiResult> =>
    callApi({ url: `/files/${encodeURIComponent(id)}`, method: 'PATCH', data: { originalName: name } }, '', '重命名失败'),
  getFileInfo: (id: string): Promise<ApiResult<Rec>> => callApi<Rec>({ url: `/files/${encodeURIComponent(id)}`, method: 'GET' }, '', '获取文件信息失败'),

  async getFileList(params: FileListParams = {}): Promise<ApiResult<FileListPage>> {
    const query: Rec = { page: params.page ?? 1, limit: params.limit ?? 20, sortBy: params.sortBy ?? 'uploadTime', sortOrder: params.sortOrder ?? 'desc' }
    for (const k of ['category', 'search', 'startDate', 'endDate'] as const) if (params[k]) query[k] = params[k]
    const r = await callApi<Rec>({ url: '/files', method: 'GET', params: query }, '', '获取文件列表失败')
    if (!r.success) return { success: false, message: r.message }
    const d = (r.data ?? {}) as Rec
    const p = (d.pagination ?? {}) as Rec
    const files = (Array.isArray(d.files) ? d.files : []) as Rec[]
    return {
      success: true,
      message: r.message,
      data: { files: files.map(toStoredFile), pagination: { page: Number(p.page) || 1, limit: Number(p.limit) || 20, total: Number(p.total) || files.length } },
    }
  },

  refreshSignedUrl: (url: string) => callApi<Rec>({ url: '/files/s3/refresh-url', method: 'POST', data: { url } }, '刷新成功', '刷新失败'),
  refreshSignedUrls: (urls: string[]) => callApi<Rec>({ url: '/files/s3/refresh-url', method: 'POST', data: { urls } }, '批量刷新成功', '批量刷新失败'),
}

export type FileAPI = typeof fileAPI
