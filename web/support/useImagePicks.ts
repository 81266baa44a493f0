// Up to three images picked, checked and uploaded for feedback, supplements, reports and appeals.
import { ref } from 'vue'
import { toast } from '@/core/toast'
import { uploadToS3, type DirectUploadResult } from '@/media'

const MAX_BYTES = 5 * 1024 * 1024

export interface PickTexts {
  max: string
  tooLarge?: string
  notImage: string
  success?: string
  failed: string
  retry?: string
}

export function useImagePicks(texts: PickTexts, opts: { types?: string[]; upload?: (f: File) => Promise<DirectUploadResult>; limit?: number } = {}) {
  const images = ref<string[]>([])
  const uploading = ref(0)
  const limit = opts.limit ?? 3
  const upload = opts.upload ?? ((f: File) => uploadToS3(f, 'image'))

  async function add(files: FileList | File[] | null | undefined): Promise<void> {
    for (const file of Array.from(files ?? [])) {
      if (images.value.length + uploading.value >= limit) {
        toast.warning(texts.max)
        return
      }
      const okType = opts.types ? opts.types.includes(file.type) : file.type.startsWith('image/')
      if (!okType) {
        toast.warning(texts.notImage)
        continue
      }
      if (file.size > MAX_BYTES && texts.tooLarge) {
        toast.warning(texts.tooLarge)
        continue
      }
      uploading.value++
      try {
        const r = await upload(file)
        if (r.success) {
          images.value = [...images.value, r.url]
          if (texts.success) toast.success(texts.success)
        } else toast.error(r.message || texts.failed)
      } catch {
        toast.error(texts.retry ?? texts.failed)
      } finally {
        uploading.value--
      }
    }
  }
  const remove = (i: number) => (images.value = images.value.filter((_, k) => k !== i))
  const clear = () => (images.value = [])
  return { images, uploading, add, remove, clear }
}
