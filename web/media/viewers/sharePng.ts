// Sharing a generated PNG (QR codes, posters): saved as a file on a desktop; elsewhere the share
// sheet with the file, else the clipboard, else a download.
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { saveBlob } from '../downloads/download'
import { downloadImage } from './saveImage'

export interface SharePngOptions {
  dataUrl: string
  filename: string
  title?: string
  text?: string
  successMessageKey?: string
  imageSavedMessageKey?: string
}

const PHONE_OR_TABLET = /Android|iPhone|iPad|iPod|Mobile|Tablet/i

function pngBlobOf(dataUrl: string): Blob {
  const [head, body = ''] = dataUrl.split(',', 2)
  const bytes = /;base64$/i.test(head) ? Uint8Array.from(atob(body), (c) => c.charCodeAt(0)) : new TextEncoder().encode(decodeURIComponent(body))
  return new Blob([bytes as BlobPart], { type: 'image/png' })
}

export type ShareOutcome = 'empty' | 'saved' | 'shared' | 'cancelled' | 'copied' | 'downloaded' | 'failed'

export async function sharePngDataUrl(o: SharePngOptions): Promise<ShareOutcome> {
  if (!o.dataUrl) {
    toast.warning(t('myQRCode.toast.notGenerated'))
    return 'empty'
  }
  const name = `${o.filename || 'image'}.png`
  try {
    const blob = pngBlobOf(o.dataUrl)
    if (!PHONE_OR_TABLET.test(navigator.userAgent)) {
      saveBlob(blob, name)
      toast.success(t(o.imageSavedMessageKey || 'common.toast.imageSaved'))
      return 'saved'
    }
    const file = new File([blob], name, { type: 'image/png' })
    if (typeof navigator.share === 'function' && navigator.canShare?.({ files: [file] })) {
      try {
        await navigator.share({ files: [file], title: o.title, text: o.text })
      } catch (e) {
        if ((e as { name?: string } | null)?.name === 'AbortError') return 'cancelled'
        throw e
      }
      toast.success(t(o.successMessageKey || 'myQRCode.toast.shareSuccess'))
      return 'shared'
    }
    if (typeof ClipboardItem !== 'undefined' && navigator.clipboard?.write) {
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })])
      toast.success(t('myQRCode.toast.qrCopied'))
      return 'copied'
    }
    return (await downloadImage({ url: o.dataUrl, filename: o.filename, extension: 'png' })) ? 'downloaded' : 'failed'
  } catch {
    toast.error(t('myQRCode.toast.shareFailed'))
    return 'failed'
  }
}
