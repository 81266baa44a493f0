// The two services voice messages lean on that other parts of the app will own: asking for the
// microphone and storing the recorded file. Small versions of ours until then.
import { request } from '@/core/request'

export const TEXT_MIC_REQUIRED = '需要麦克风权限'

/** Refuses only where no microphone can be asked for; the platform asks the user itself. */
export async function requestMicrophonePermission(): Promise<void> {
  const md = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined
  if (!md || typeof md.getUserMedia !== 'function') throw new Error(TEXT_MIC_REQUIRED)
}

export interface UploadResult {
  url: string
}

/** Stores a file in the service's object storage under a category; rejects with a text. */
export async function uploadFileToStorage(file: File, category: string): Promise<UploadResult> {
  const form = new FormData()
  form.append('file', file, file.name)
  form.append('category', category)
  const reply = await request<{ success?: boolean; message?: string; data?: { url?: string; fileUrl?: string } }>({
    url: '/files/upload',
    method: 'POST',
    data: form,
    headers: { 'Content-Type': 'multipart/form-data' },
    silentErrorMessage: true,
  })
  const url = reply?.data?.url || reply?.data?.fileUrl || ''
  if (reply?.success === false || !url) throw new Error(reply?.message || '')
  return { url }
}
