// Store `downloadManager`: one task per file id, fetched with progress and saved as a browser
// download; pause aborts, resume and retry start again, cancel removes.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { fileAPI } from '../api'
import { downloadAsBlob } from './download'

export type DownloadStatus = 'pending' | 'downloading' | 'completed' | 'error' | 'paused'

export interface DownloadTask {
  id: string
  fileId: string
  fileName: string
  url: string
  progress: number
  status: DownloadStatus
  totalSize: number
  loadedSize: number
  error: string
}

export const useDownloadManagerStore = defineStore('downloadManager', () => {
  const tasks = ref<DownloadTask[]>([])
  const isVisible = ref(false)
  const controllers = new Map<string, AbortController>()

  function patch(id: string, changes: Partial<DownloadTask>): void {
    tasks.value = tasks.value.map((x) => (x.id === id ? { ...x, ...changes } : x))
  }

  async function start(id: string): Promise<void> {
    const task = tasks.value.find((x) => x.id === id)
    if (!task) return
    const controller = new AbortController()
    controllers.set(id, controller)
    patch(id, { status: 'downloading', error: '', progress: 0, loadedSize: 0 })
    const url = /^http/i.test(task.url) ? task.url : await fileAPI.getFileUrl(task.fileId)
    const r = await downloadAsBlob(
      url,
      task.fileName,
      (p, bytes) => patch(id, bytes ? { progress: Math.round(p), loadedSize: bytes.loaded, totalSize: bytes.total || task.totalSize } : { progress: Math.round(p) }),
      controller.signal,
    )
    controllers.delete(id)
    if (!tasks.value.some((x) => x.id === id)) return
    if (r.success) {
      const done = tasks.value.find((x) => x.id === id)
      patch(id, { status: 'completed', progress: 100, loadedSize: done?.totalSize ?? task.totalSize })
      toast.success(t('common.downloadCompleted', { name: task.fileName }))
    } else if (controller.signal.aborted) {
      patch(id, { status: 'paused' })
    } else {
      patch(id, { status: 'error', error: r.status ? `HTTP ${r.status}` : r.error === '网络错误，下载失败' ? t('common.networkError') : r.error })
    }
  }

  function addDownload(file: { id: string; originalName: string; url: string; size: number }): void {
    isVisible.value = true
    const running = tasks.value.find((x) => x.fileId === file.id && (x.status === 'pending' || x.status === 'downloading'))
    if (running) return
    const id = file.id
    tasks.value = [
      ...tasks.value.filter((x) => x.id !== id),
      { id, fileId: file.id, fileName: file.originalName, url: file.url, progress: 0, status: 'pending', totalSize: file.size, loadedSize: 0, error: '' },
    ]
    void start(id)
  }

  const pauseDownload = (id: string) => controllers.get(id)?.abort()
  const resumeDownload = (id: string) => void start(id)
  const retryDownload = (id: string) => void start(id)
  function cancelDownload(id: string): void {
    controllers.get(id)?.abort()
    tasks.value = tasks.value.filter((x) => x.id !== id)
  }
  function clearCompleted(): void {
    tasks.value = tasks.value.filter((x) => x.status !== 'completed')
  }

  return { tasks, isVisible, addDownload, pauseDownload, resumeDownload, cancelDownload, retryDownload, clearCompleted }
})
