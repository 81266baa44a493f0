// Store `upload`: the chat's upload queue. A placeholder message shows at once; the file goes
// through the resumable upload and the real message replaces the placeholder once it is stored.
// Entries live in memory only: after a reload a placeholder stays failed and cannot be retried.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { currentUser } from '@/core/currentUser'
import { announceLoaded } from '@/core/loadedParts'
import { toast } from '@/core/toast'
import { formatShortFileSize, mediaKindOf, uploadCategoryOf, useMessageStore } from '@/messaging'
import { mimeTypeOf } from './mime'
import { uploadWithResume } from './resumable'
import { str, type UploadProgress } from './types'

export interface UploadEntry {
  conversationId: string
  progress: UploadProgress
  file: File
  messageType: string
  category: string
}

let counter = 0

/** The chat line of a file: its name and its size in parentheses. */
export const fileContentOf = (file: File): string => `${file.name} (${formatShortFileSize(file.size)})`

export const useUploadStore = defineStore('upload', () => {
  const uploads = ref<Record<string, UploadEntry>>({})
  const paused = ref<Record<string, true>>({})
  const previews = new Map<string, string>()

  const activeUploads = computed(() => Object.values(uploads.value).filter((u) => u.progress.stage !== 'failed').length)

  function setEntry(id: string, entry: UploadEntry | null): void {
    const next = { ...uploads.value }
    if (entry) next[id] = entry
    else delete next[id]
    uploads.value = next
  }

  function setProgress(id: string, progress: UploadProgress): void {
    const entry = uploads.value[id]
    if (entry) setEntry(id, { ...entry, progress })
  }

  function setPaused(id: string, flag: boolean): void {
    const next = { ...paused.value }
    if (flag) next[id] = true
    else delete next[id]
    paused.value = next
  }

  const getProgress = (id: string): UploadProgress | null => {
    const entry = uploads.value[id]
    if (!entry) return null
    return paused.value[id] ? { ...entry.progress, stage: 'paused' } : entry.progress
  }
  const getFileForRetry = (id: string): File | null => uploads.value[id]?.file ?? null
  const hasUpload = (id: string): boolean => !!uploads.value[id]

  async function run(id: string): Promise<void> {
    const entry = uploads.value[id]
    if (!entry) return
    const { file, conversationId, messageType, category } = entry
    const messages = useMessageStore()
    const result = await uploadWithResume(file, category, (p) => {
      if (!paused.value[id]) setProgress(id, p)
    })
    if (!result.success) {
      const current = uploads.value[id]
      if (current) setEntry(id, { ...current, progress: { loaded: 0, total: file.size, percentage: 0, stage: 'failed' } })
      messages.updateLocalMessage(id, { status: 'failed' })
      toast.error(`文件 ${file.name} 上传失败`)
      return
    }
    setEntry(id, null)
    setPaused(id, false)
    const preview = previews.get(id)
    if (preview) URL.revokeObjectURL(preview)
    previews.delete(id)
    const d = result.data
    const metadata = { fileId: d.id, fileName: d.originalName || file.name, fileSize: d.size || file.size, fileUrl: d.url, mimeType: d.mimeType }
    const isImage = messageType === 'image'
    messages.updateLocalMessage(id, { status: 'sending', ...(isImage ? { imageUrl: d.url } : {}), metadata: { ...metadata, localPreviewUrl: '' } })
    try {
      await messages.sendMessage({ conversationId, content: fileContentOf(file), messageType, ...(isImage ? { imageUrl: d.url } : {}), metadata }, id)
    } catch {
      messages.updateLocalMessage(id, { status: 'failed' })
    }
  }

  /** Queues a file for a conversation; gives the placeholder's id. */
  function startUpload(file: File, conversationId: string): string {
    counter += 1
    const id = `uploading_${counter}_${Date.now()}`
    const mime = mimeTypeOf(file)
    const messageType = mediaKindOf(mime)
    const category = uploadCategoryOf(mime)
    const preview = messageType === 'image' ? URL.createObjectURL(file) : ''
    if (preview) previews.set(id, preview)
    const me = currentUser()
    const name = str(me?.profile?.nickname) || str(me?.username) || '我'
    const sender = { id: str(me?.id), name, avatar: str(me?.avatar) }
    useMessageStore().addLocalMessage({
      id,
      conversationId,
      content: fileContentOf(file),
      messageType,
      timestamp: new Date().toISOString(),
      isOwn: true,
      status: 'sending',
      senderId: sender.id,
      sender,
      senderName: name,
      avatar: sender.avatar,
      imageUrl: preview,
      metadata: { fileName: file.name, fileSize: file.size, mimeType: mime, fileUrl: '', localPreviewUrl: preview },
    } as never)
    setEntry(id, { conversationId, file, messageType, category, progress: { loaded: 0, total: file.size, percentage: 0, stage: 'preparing' } })
    void run(id)
    return id
  }

  /** Starts a failed upload again; false when the file is gone (the page was reloaded). */
  function retryUpload(id: string): boolean {
    const entry = uploads.value[id]
    if (!entry?.file) return false
    useMessageStore().updateLocalMessage(id, { status: 'sending' })
    setPaused(id, false)
    setEntry(id, { ...entry, progress: { loaded: 0, total: entry.file.size, percentage: 0, stage: 'preparing' } })
    void run(id)
    return true
  }

  function reset(): void {
    for (const u of previews.values()) URL.revokeObjectURL(u)
    previews.clear()
    uploads.value = {}
    paused.value = {}
  }

  return { uploads, paused, activeUploads, getProgress, getFileForRetry, hasUpload, startUpload, retryUpload, setPaused, reset }
})

announceLoaded('uploadStore', useUploadStore)
