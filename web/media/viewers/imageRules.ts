// Small rules of the image viewers, apart from the components so they are tested alone.

/** Taller than the window in proportion: shown at full width in a vertical scroll area. */
export function isLongImage(width: number, height: number, windowWidth: number, windowHeight: number): boolean {
  if (!(width > 0 && height > 0 && windowWidth > 0 && windowHeight > 0)) return false
  return height / width > windowHeight / windowWidth
}

/**
 * The address of retry n of a picture. A signed address is retried unchanged (any added query
 * parameter voids its signature); others get `_r=<n>`.
 */
export function retryUrl(src: string, attempt: number): string {
  if (attempt <= 0 || /^(data|blob):/i.test(src) || isSignedUrl(src)) return src
  const hash = src.indexOf('#')
  const base = hash >= 0 ? src.slice(0, hash) : src
  const tail = hash >= 0 ? src.slice(hash) : ''
  const cleaned = base.replace(/([?&])_r=\d+(&|$)/, (_, lead: string, end: string) => (end ? lead : '')).replace(/[?&]$/, '')
  return `${cleaned}${cleaned.includes('?') ? '&' : '?'}_r=${attempt}${tail}`
}

const SIGNATURE_PARAMS = /[?&](X-Signature|X-Amz-Signature|Signature|sig|X-Expires|Expires|token)=/i

export function isSignedUrl(src: string): boolean {
  return SIGNATURE_PARAMS.test(src)
}

export type AttachmentKind = 'image' | 'video' | 'pdf' | 'word' | 'excel' | 'ppt' | 'archive' | 'audio' | 'text' | 'code' | 'file'

const KIND_EXTS: [AttachmentKind, string[]][] = [
  ['image', ['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'svg']],
  ['video', ['mp4', 'webm', 'ogg', 'mov', 'avi', 'avif']],
  ['pdf', ['pdf']],
  ['word', ['doc', 'docx']],
  ['excel', ['xls', 'xlsx', 'csv']],
  ['ppt', ['ppt', 'pptx']],
  ['archive', ['zip', 'rar', '7z', 'tar', 'gz']],
  ['audio', ['mp3', 'wav', 'ogg', 'flac']],
  ['text', ['txt', 'md', 'json', 'xml']],
  ['code', ['js', 'ts', 'jsx', 'tsx', 'css', 'scss', 'html', 'vue']],
]

/** The kind of an attachment by its extension (first match wins: "ogg" is a video). */
export function attachmentKindOf(name: string): AttachmentKind {
  const clean = name.split(/[?#]/)[0]
  const dot = clean.lastIndexOf('.')
  const ext = dot >= 0 ? clean.slice(dot + 1).toLowerCase() : ''
  return KIND_EXTS.find(([, exts]) => exts.includes(ext))?.[0] ?? 'file'
}

/** Only web and blob addresses open in a new window. */
export function isOpenableUrl(url: string): boolean {
  return /^(https?:|blob:)/i.test(url.trim())
}
