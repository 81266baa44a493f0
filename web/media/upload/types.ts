// Records every upload engine hands back.

export interface UploadResultData {
  id: string
  url: string
  objectUrl: string
  key?: string
  fileName: string
  originalName: string
  size: number
  mimeType: string
}

export type DirectUploadResult = { success: true; url: string; data: UploadResultData } | { success: false; message: string }
export type ResumableUploadResult = { success: true; data: UploadResultData } | { success: false; error: string }

export type UploadStage = 'preparing' | 'uploading' | 'completing' | 'completed' | 'failed' | 'paused'

export interface UploadProgress {
  loaded: number
  total: number
  percentage: number
  stage: UploadStage
  currentChunk?: number
  totalChunks?: number
}

export type Rec = Record<string, unknown>

export const str = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v))
export const num = (v: unknown): number => {
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}
