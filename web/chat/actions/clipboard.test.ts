import { afterEach, describe, expect, it, vi } from 'vitest'
import { copyToClipboard } from './clipboard'

function setSecure(secure: boolean) {
  Object.defineProperty(window, 'isSecureContext', { value: secure, configurable: true })
}
function setClipboard(writeText?: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', { value: writeText ? { writeText } : undefined, configurable: true })
}
function stubCopyCommand(result: boolean) {
  const seen: { value: string; inBody: boolean; style: string }[] = []
  const exec = vi.fn((command: string) => {
    const area = document.activeElement instanceof HTMLTextAreaElement ? document.activeElement : document.querySelector('textarea')
    if (command === 'copy' && area) seen.push({ value: area.value, inBody: document.body.contains(area), style: area.style.cssText })
    return result
  })
  Object.defineProperty(document, 'execCommand', { value: exec, configurable: true })
  return { exec, seen }
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('copyToClipboard', () => {
  it('refuses an empty text without touching anything', async () => {
    const write = vi.fn(async () => {})
    setSecure(true)
    setClipboard(write)
    expect(await copyToClipboard('')).toBe(false)
    expect(write).not.toHaveBeenCalled()
  })

  it('writes through the clipboard interface in a secure context', async () => {
    const write = vi.fn(async () => {})
    const { exec } = stubCopyCommand(true)
    setSecure(true)
    setClipboard(write)
    expect(await copyToClipboard('你好')).toBe(true)
    expect(write).toHaveBeenCalledWith('你好')
    expect(exec).not.toHaveBeenCalled()
  })

  it.each([
    ['the interface refuses', true, vi.fn(async () => Promise.reject(new Error('denied')))],
    ['the page is not a secure context', false, vi.fn(async () => {})],
    ['there is no clipboard interface', true, undefined],
  ])('falls back to a hidden text area when %s, and removes it', async (_label, secure, write) => {
    const { seen } = stubCopyCommand(true)
    setSecure(secure)
    setClipboard(write)
    expect(await copyToClipboard('备用')).toBe(true)
    expect(seen).toHaveLength(1)
    expect(seen[0].value).toBe('备用')
    expect(seen[0].inBody).toBe(true)
    expect(seen[0].style).toContain('position: fixed')
    expect(seen[0].style).toContain('z-index: 99999')
    expect(document.querySelector('textarea')).toBeNull()
    if (!secure) expect(write).not.toHaveBeenCalled()
  })

  it('reports failure when the copy command fails too', async () => {
    stubCopyCommand(false)
    setSecure(false)
    setClipboard(undefined)
    expect(await copyToClipboard('x')).toBe(false)
    expect(document.querySelector('textarea')).toBeNull()
  })
})
