// What pressing an attachment does, by kind: pictures and videos in an overlay, a PDF in a new
// window, office files in the configured online viewer (else downloaded), text and code fetched
// and shown as text, anything else downloaded under its name.
import { heldAccessToken } from '@/core/session'
import { appFetch } from '@/platform/appFetch'
import { downloadAsBlob } from '../downloads/download'
import { isProtectedFileUrl, resolveFileUrl } from '../upload/fileUrls'
import { attachmentKindOf, isOpenableUrl } from './imageRules'

export interface Attachment {
  id?: string | number
  url: string
  name: string
  size?: number
}

export type AttachmentAction =
  | { kind: 'overlay'; media: 'image' | 'video'; url: string }
  | { kind: 'window'; url: string }
  | { kind: 'text'; title: string; text: string }
  | { kind: 'download' }
  | { kind: 'none' }

const officeViewer = () => String(import.meta.env.VITE_OFFICE_VIEWER_URL ?? '').trim()

/** The office viewer's page for a file, or '' when no viewer is configured. */
export function officeViewerUrl(fileUrl: string, viewer = officeViewer()): string {
  if (!viewer || !isOpenableUrl(viewer)) return ''
  return `${viewer}${viewer.includes('?') ? '&' : '?'}src=${encodeURIComponent(fileUrl)}`
}

async function fetchText(url: string): Promise<string> {
  const token = isProtectedFileUrl(url) ? heldAccessToken() : ''
  const reply = await appFetch(url, { headers: token ? { Authorization: `Bearer ${token}` } : {} })
  if (!reply.ok) throw new Error('文件加载失败')
  return reply.text()
}

/** Decides, and does what needs no page: fetching text, opening windows, downloading. */
export async function openAttachment(a: Attachment, viewer = officeViewer()): Promise<AttachmentAction> {
  const url = resolveFileUrl(a.url)
  if (!url) return { kind: 'none' }
  const kind = attachmentKindOf(a.name || url)
  if (kind === 'image' || kind === 'video') return { kind: 'overlay', media: kind, url }
  if (kind === 'pdf' && isOpenableUrl(url)) {
    window.open(url, '_blank', 'noopener,noreferrer')
    return { kind: 'window', url }
  }
  if (kind === 'word' || kind === 'excel' || kind === 'ppt') {
    const page = officeViewerUrl(url, viewer)
    if (page) {
      window.open(page, '_blank', 'noopener,noreferrer')
      return { kind: 'window', url: page }
    }
  }
  if (kind === 'text' || kind === 'code') {
    try {
      return { kind: 'text', title: a.name, text: await fetchText(url) }
    } catch {
      throw new Error('文件加载失败')
    }
  }
  const r = await downloadAsBlob(url, a.name || 'file')
  if (!r.success) throw new Error(r.error)
  return { kind: 'download' }
}
