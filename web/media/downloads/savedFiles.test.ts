import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { DOWNLOADED_FILES_KEY, getFileKey, safeFileName, savedNameFor, useDownloadedFilesStore } from './savedFiles'

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})

describe('file keys', () => {
  it.each([
    [{ fileId: 'f1', fileUrl: 'https://h.test/x' }, 'id:f1'],
    [{ fileUrl: 'https://h.test/objects/file/abc.pdf?X-Expires=1' }, 'url:/objects/file/abc.pdf?X-Expires=1'],
    [{ fileUrl: `https://h.test/${'p'.repeat(200)}` }, `url:${`/${'p'.repeat(200)}`.slice(-120)}`],
    [{ fileUrl: `not a url ${'x'.repeat(100)}` }, `url:${`not a url ${'x'.repeat(100)}`.slice(-80)}`],
    [{}, null],
  ])('%j → %s', (metadata, key) => {
    expect(getFileKey({ metadata })).toBe(key)
  })
})

describe('saved names', () => {
  it.each([
    ['a:b?.pdf', 'a_b_.pdf'],
    ['x<y>"z|w*.txt', 'x_y__z_w_.txt'],
    ['tab\there', 'tab_here'],
    ['..', 'file'],
    ['', 'file'],
    ['n'.repeat(300), 'n'.repeat(200)],
  ])('%s is saved as %s', (name, want) => {
    expect(safeFileName(name)).toBe(want)
  })

  it('numbers a name another file key holds, and keeps the same key on its own name', () => {
    const records = { 'id:a': { localPath: '/c/chat-files/r.pdf', fileName: 'r.pdf', downloadedAt: 1 }, 'id:b': { localPath: '/c/chat-files/r (1).pdf', fileName: 'r.pdf', downloadedAt: 1 } }
    expect(savedNameFor('r.pdf', 'id:a', records)).toBe('r.pdf')
    expect(savedNameFor('r.pdf', 'id:c', records)).toBe('r (2).pdf')
  })
})

describe('downloaded-files store', () => {
  it('records, overwrites with a new time, removes, and reads unreadable storage as empty', () => {
    const s = useDownloadedFilesStore()
    s.setDownloaded('id:a', '/c/a.pdf', 'a.pdf')
    const first = s.records['id:a'].downloadedAt
    s.setDownloaded('id:a', '/c/a.pdf', 'a.pdf')
    expect(s.records['id:a'].downloadedAt).toBeGreaterThanOrEqual(first)
    expect(JSON.parse(localStorage.getItem(DOWNLOADED_FILES_KEY)!)['id:a'].localPath).toBe('/c/a.pdf')
    expect(s.isDownloaded('id:a')).toBe(true)
    s.remove('id:a')
    expect(s.getLocalPath('id:a')).toBeNull()
    localStorage.setItem(DOWNLOADED_FILES_KEY, '{oops')
    setActivePinia(createPinia())
    expect(useDownloadedFilesStore().records).toEqual({})
  })
})
