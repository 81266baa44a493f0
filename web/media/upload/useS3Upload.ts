// The small upload composable of pages outside the chat.
import { ref } from 'vue'
import { t } from '@/core/i18n'
import { uploadToS3 } from './direct'
import type { UploadResultData } from './types'

export type S3UploadOutcome = { success: true; data: UploadResultData } | { success: false; error: string }

export function useS3Upload() {
  const uploading = ref(false)
  const progress = ref(0)
  const error = ref('')

  async function upload(file: File | null | undefined, category = 'file'): Promise<S3UploadOutcome> {
    if (!file) {
      error.value = t('common.upload.selectFile')
      return { success: false, error: error.value }
    }
    uploading.value = true
    error.value = ''
    try {
      const r = await uploadToS3(file, category, (p) => (progress.value = p))
      if (r.success) return { success: true, data: r.data }
      error.value = r.message || t('common.upload.uploadFailed')
      return { success: false, error: error.value }
    } finally {
      uploading.value = false
    }
  }

  async function uploadMultiple(files: File[], category = 'file'): Promise<S3UploadOutcome[]> {
    const results: S3UploadOutcome[] = []
    let firstFailure = ''
    for (let i = 0; i < files.length; i++) {
      progress.value = Math.round((i / files.length) * 100)
      const r = await uploadToS3(files[i], category)
      if (r.success) results.push({ success: true, data: r.data })
      else {
        firstFailure ||= `${t('common.upload.uploadFailed')}: ${files[i].name}`
        results.push({ success: false, error: r.message })
      }
    }
    progress.value = 100
    if (firstFailure) error.value = firstFailure
    return results
  }

  function reset(): void {
    uploading.value = false
    progress.value = 0
    error.value = ''
  }

  return { uploading, progress, error, upload, uploadMultiple, reset }
}
