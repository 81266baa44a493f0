// The MIME type of a local file and what the chat derives from it.

export const PART_SIZE = 5 * 1024 * 1024
export const MULTIPART_THRESHOLD = 10 * 1024 * 1024
export const MAX_CHAT_FILE_BYTES = 524_288_000

// Extensions browsers leave without a type. The web component format's source extension maps to
// text/x- and its own name.
const EXTENSION_TYPES: Record<string, string> = {
  sql: 'text/x-sql',
  ts: 'text/x-typescript',
  tsx: 'text/x-typescript',
  js: 'text/javascript',
  mjs: 'text/javascript',
  cjs: 'text/javascript',
  py: 'text/x-python',
  yaml: 'text/x-yaml',
  yml: 'text/x-yaml',
  sh: 'text/x-sh',
  bat: 'application/x-bat',
  cmd: 'application/x-bat',
  rs: 'text/x-rust',
  go: 'text/x-go',
  rb: 'text/x-ruby',
  kt: 'text/x-kotlin',
  kts: 'text/x-kotlin',
  swift: 'text/x-swift',
  java: 'text/x-java',
  c: 'text/x-c',
  h: 'text/x-c',
  cpp: 'text/x-c++',
  hpp: 'text/x-c++',
  cs: 'text/x-csharp',
  php: 'text/x-php',
  scss: 'text/x-scss',
  sass: 'text/x-sass',
  less: 'text/x-less',
  vue: 'text/x-vue',
  md: 'text/markdown',
  json: 'application/json',
  xml: 'application/xml',
  html: 'text/html',
  htm: 'text/html',
  css: 'text/css',
  txt: 'text/plain',
  csv: 'text/csv',
  pdf: 'application/pdf',
  zip: 'application/zip',
  rar: 'application/x-rar-compressed',
  '7z': 'application/x-7z-compressed',
  exe: 'application/x-msdownload',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  ogg: 'audio/ogg',
  aac: 'audio/aac',
  m4a: 'audio/m4a',
  flac: 'audio/flac',
  webm: 'audio/webm',
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : ''
}

export function mimeTypeOf(file: { name: string; type?: string }): string {
  if (file.type) return file.type
  return EXTENSION_TYPES[extensionOf(file.name)] ?? 'application/octet-stream'
}

/** The kind a captured file is sent as. */
export function captureKindOf(mime: string): 'image' | 'video' | 'audio' | 'file' {
  for (const kind of ['image', 'video', 'audio'] as const) if (mime.startsWith(`${kind}/`)) return kind
  return 'file'
}
