// The stored-file list behind the files page and the file manager: pages of 20 by category and
// search, thumbnails of pictures through the protected loader, and the kinds and labels shown.
import { computed, ref } from 'vue'
import { t } from '@/core/i18n'
import { fileAPI, type StoredFile } from '../api'
import { loadProtectedFileUrl } from '../upload/fileUrls'

export type FileKind = 'image' | 'video' | 'audio' | 'document' | 'archive' | 'other'
export type ListedFile = StoredFile & { displayUrl: string }

export function fileKindOf(f: { category?: string; mimeType?: string }): FileKind {
  const c = (f.category ?? '').toLowerCase()
  if (c === 'image' || c === 'avatar') return 'image'
  if (c === 'video' || c === 'audio') return c
  if (['document', 'pdf', 'doc'].includes(c)) return 'document'
  if (['archive', 'zip', 'rar'].includes(c)) return 'archive'
  const m = (f.mimeType ?? '').toLowerCase()
  if (m.startsWith('image/')) return 'image'
  if (m.startsWith('video/')) return 'video'
  if (m.startsWith('audio/')) return 'audio'
  if (/pdf|word|excel|sheet|powerpoint|presentation|text\//.test(m)) return 'document'
  if (/zip|rar|7z|tar|gzip/.test(m)) return 'archive'
  return 'other'
}

/** B, KB, MB or GB with one decimal. */
export function formatSize1(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB']
  let v = Math.max(0, bytes || 0)
  let i = 0
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024
    i++
  }
  return i === 0 ? `${v} B` : `${v.toFixed(1)} ${units[i]}`
}

/** Whole days since the upload: today, yesterday, n days ago, else the short date. */
export function uploadedLabel(value: string | number, now = new Date()): string {
  const at = new Date(typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value)
  if (Number.isNaN(at.getTime())) return ''
  const dayStart = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime()
  const days = Math.round((dayStart(now) - dayStart(at)) / 86_400_000)
  if (days <= 0) return t('documents.time.today')
  if (days === 1) return t('documents.time.yesterday')
  if (days < 7) return t('documents.time.daysAgo', { n: days })
  return at.toLocaleDateString()
}

export function useFileList() {
  const files = ref<ListedFile[]>([])
  const total = ref(0)
  const page = ref(1)
  const loading = ref(false)
  const error = ref('')
  const hasMore = computed(() => files.value.length < total.value)

  async function load(o: { category: string; search?: string; more?: boolean }): Promise<void> {
    loading.value = true
    error.value = ''
    const next = o.more ? page.value + 1 : 1
    const r = await fileAPI.getFileList({ page: next, limit: 20, sortBy: 'uploadTime', sortOrder: 'desc', category: o.category === 'all' ? undefined : o.category, search: o.search?.trim() || undefined })
    loading.value = false
    if (!r.success || !r.data) {
      error.value = r.message || t('documents.loadFailed')
      return
    }
    page.value = next
    total.value = r.data.pagination.total
    const listed = r.data.files.map((f) => ({ ...f, displayUrl: '' }))
    files.value = o.more ? [...files.value, ...listed] : listed
    for (const f of listed.filter((x) => fileKindOf(x) === 'image')) {
      loadProtectedFileUrl(f.previewUrl || f.url)
        .then((u) => (files.value = files.value.map((x) => (x.id === f.id ? { ...x, displayUrl: u } : x))))
        .catch(() => undefined)
    }
  }

  function removeLocal(id: string): void {
    files.value = files.value.filter((f) => f.id !== id)
    total.value = Math.max(0, total.value - 1)
  }
  function renameLocal(id: string, name: string): void {
    files.value = files.value.map((f) => (f.id === id ? { ...f, originalName: name } : f))
  }

  return { files, total, loading, error, hasMore, load, removeLocal, renameLocal }
}
