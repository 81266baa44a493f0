// Sharing a generated PNG (QR codes, posters). A desktop saves it; a phone or tablet offers the
// platform's share sheet with the file, else puts the picture on the clipboard, else saves it.
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { saveBlob } from '../downloads/download'
import { downloadImage } from './saveImage'

const MOBILE = /Android|iPhone|iPad|iPod|Mobile|Tablet/i

export interface SharePngOptions {
  dataUrl: string
  filename: string
  title?: string
  text?: string
  successMessageKey?: string
  imageSavedMessageKey?: string
}

async function pngOf(dataUrl: string): Promise<Blob> {
  const reply = await fetch(dataUrl)
  const blob = await reply.blob()
  return blob.type === 'image/png' ? blob : new Blob([blob], { type: 'image/png' })
}

/** Never throws; reports through toasts. */
export async function sharePngDataUrl(o: SharePngOptions): Promise<void> {
  if (!o.dataUrl) return void toast.warning(t('myQRCode.toast.notGenerated'))
  const name = `${o.filename || 'image'}.png`
  try {
    const blob = await pngOf(o.dataUrl)
    if (!MOBILE.test(navigator.userAgent)) {
      saveBlob(blob, name)
      return void toast.success(t(o.imageSavedMessageKey || 'common.toast.imageSaved'))
    }
    const file = new File([blob], name, { type: 'image/png' })
    if (typeof navigator.canShare === 'function' && navigator.canShare({ files: [file] })) {
      try {
        await navigator.share({ files: [file], title: o.title, text: o.text })
      } catch (e) {
        // Closing the share sheet is not a failure.
        if ((e as { name?: string } | null)?.name === 'AbortError') return
        throw e
      }
      return void toast.success(t(o.successMessageKey || 'myQRCode.toast.shareSuccess'))
    }
    if (typeof ClipboardItem === 'function' && navigator.clipboard?.write) {
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })])
      return void toast.success(t('myQRCode.toast.qrCopied'))
    }
    await downloadImage({ url: o.dataUrl, filename: o.filename, extension: 'png', successMessageKey: o.imageSavedMessageKey })
  } catch {
    toast.error(t('myQRCode.toast.shareFailed'))
  }
}
