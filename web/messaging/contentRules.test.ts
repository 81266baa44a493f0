import { describe, expect, it } from 'vitest'
import {
  callStatusText,
  extensionBadge,
  fileTypeIconClass,
  formatShortFileSize,
  mediaKindOf,
  messageFileName,
  messageFileSize,
  truncateText,
  uploadCategoryOf,
} from './contentRules'

describe('file names and sizes', () => {
  it.each([
    [{ metadata: { fileName: 'a.pdf' }, content: 'x (1 KB)' }, 'a.pdf', 1024],
    [{ content: 'report.pdf (1.5 MB)' }, 'report.pdf', 1_572_864],
    [{ content: 'photo.png (200 B)' }, 'photo.png', 200],
    [{ content: '' }, '文件', 0],
    [{ content: 'b.zip', metadata: { fileSize: 42 } }, 'b.zip', 42],
  ])('%j', (message, name, size) => {
    expect(messageFileName(message)).toBe(name)
    expect(messageFileSize(message)).toBe(size)
  })

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [1024 * 1024, '1.00 MB'],
    ['junk', '0 B'],
  ])('short size of %j', (bytes, text) => {
    expect(formatShortFileSize(bytes)).toBe(text)
  })
})

describe('file kinds', () => {
  it.each([
    ['image/png', 'image', 'image'],
    ['audio/mpeg', 'audio', 'music'],
    ['application/pdf', 'document', 'file'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'document', 'file'],
    ['application/zip', 'file', 'file'],
  ])('%s', (mime, category, media) => {
    expect(uploadCategoryOf(mime)).toBe(category)
    expect(mediaKindOf(mime)).toBe(media)
  })

  it.each([
    ['a.tar.gz', '', 'file-type-archive'],
    ['a.PDF', '', 'file-type-pdf'],
    ['a.docx', '', 'file-type-word'],
    ['a.xlsx', '', 'file-type-excel'],
    ['a', 'application/vnd.ms-powerpoint', 'file-type-ppt'],
    ['a.jpeg', '', 'file-type-image'],
    ['a.bin', '', 'file-type-default'],
  ])('icon of %s %s', (name, mime, icon) => {
    expect(fileTypeIconClass(name, mime)).toBe(icon)
  })

  it('badges the extension', () => {
    expect(extensionBadge('movie.mpeg4')).toBe('MPEG')
    expect(extensionBadge('README')).toBe('?')
    expect(extensionBadge('.hidden')).toBe('?')
  })
})

describe('calls and text', () => {
  it('names call outcomes (in the current locale, English here)', () => {
    expect(callStatusText('rejected', 'x')).toBe('Declined')
    expect(callStatusText('timeout', 'x')).toBe('Missed')
    expect(callStatusText('completed', '通话时长 01:00')).toBe('通话时长 01:00')
  })

  it('truncates past the limit only', () => {
    expect(truncateText('a'.repeat(60))).toBe('a'.repeat(60))
    expect(truncateText('a'.repeat(61))).toBe(`${'a'.repeat(60)}...`)
  })
})
