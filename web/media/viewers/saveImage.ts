// Saving a picture: fetched as a blob (CORS, no credentials) and handed to the browser as a
// download; when the fetch is refused, drawn on a canvas; when that fails too, opened for the
// user to save by hand.
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { saveBlob } from '../downloads/download'

const TYPE_EXT: Record<string, string> = { 'image/jpeg': 'jpg', 'image/jpg': 'jpg', 'image/png': 'png', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg', 'image/bmp': 'bmp' }
const MOBILE = /Android|iPhone|iPad|iPod|Mobile/i

function urlBase(url: string): { name: string; ext: string } {
  try {
    const last = new URL(url, location.href).pathname.split('/').pop() ?? ''
    const dot = last.lastIndexOf('.')
    return dot > 0 ? { name: last.slice(0, dot), ext: last.slice(dot + 1).toLowerCase() } : { name: last, ext: '' }
  } catch {
    return { name: '', ext: '' }
  }
}

function viaCanvas(url: string, name: string, ext: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.crossOrigin = 'anonymous'
    img.onload = () => {
      const canvas = document.createElement('canvas')
      canvas.width = img.naturalWidth
      canvas.height = img.naturalHeight
      const ctx = canvas.getContext('2d')
      if (!ctx) return reject(new Error('无法创建 Canvas 上下文'))
      ctx.drawImage(img, 0, 0)
      canvas.toBlob((b) => (b ? (saveBlob(b, `${name}.${ext}`), resolve()) : reject(new Error('Canvas 转换失败'))), ext === 'jpg' ? 'image/jpeg' : `image/${ext}`)
    }
    img.onerror = () => reject(new Error('图片加载失败，可能是 CORS 限制'))
    img.src = url
  })
}

export interface DownloadImageOptions {
  url: string
  filename?: string
  extension?: string
  onSuccess?: () => void
  onError?: (e: unknown) => void
  successMessageKey?: string
}

export async function downloadImage(urlOrOptions: string | DownloadImageOptions, filename?: string): Promise<boolean> {
  const o: DownloadImageOptions = typeof urlOrOptions === 'string' ? { url: urlOrOptions, filename } : urlOrOptions
  const base = urlBase(o.url)
  const name = o.filename || base.name || 'image'
  try {
    try {
      const r = await fetch(o.url, { mode: 'cors', credentials: 'omit' })
      if (!r.ok) throw new Error(String(r.status))
      const blob = await r.blob()
      saveBlob(blob, `${name}.${o.extension || TYPE_EXT[blob.type] || base.ext || 'jpg'}`)
    } catch {
      try {
        await viaCanvas(o.url, o.filename || base.name || 'image', o.extension || base.ext || 'jpg')
      } catch (e) {
        if (/^(https?:|blob:)/i.test(o.url)) window.open(o.url, '_blank', 'noopener,noreferrer')
        toast.warning(t('common.toast.rightClickSaveAs'))
        throw e
      }
    }
    toast.success(MOBILE.test(navigator.userAgent) ? t('common.toast.longPressToSave') : t(o.successMessageKey || 'common.toast.imageSaved'))
    o.onSuccess?.()
    return true
  } catch (e) {
    toast.error(t('common.toast.downloadFailedWithReason', { reason: e instanceof Error ? e.message : String(e) }))
    o.onError?.(e)
    return false
  }
}
