// The two services voice messages lean on: asking for the microphone, and storing the recorded
// file through the media feature's upload (category "audio").
import { uploadWithResume } from '@/media'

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
  const r = await uploadWithResume(file, category)
  if (!r.success) throw new Error(r.error)
  return { url: r.data.url }
}
