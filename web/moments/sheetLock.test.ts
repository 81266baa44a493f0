import { afterEach, describe, expect, it, vi } from 'vitest'
import { lockDocumentForSheet } from './sheetLock'

afterEach(() => {
  document.documentElement.className = ''
  document.body.removeAttribute('style')
  vi.useRealTimers()
})

describe('lockDocumentForSheet', () => {
  it('fixes the body at the scroll offset while open and gives back what it found', () => {
    document.body.setAttribute('style', 'color: red')
    Object.defineProperty(window, 'scrollY', { value: 240, configurable: true })
    const scrollTo = vi.spyOn(window, 'scrollTo').mockImplementation(() => {})
    const lock = lockDocumentForSheet()
    const root = document.documentElement
    expect(root.classList.contains('publish-dialog-open')).toBe(true)
    expect(document.body.style.position).toBe('fixed')
    expect(document.body.style.top).toBe('-240px')
    expect(root.style.getPropertyValue('--visual-viewport-height')).toMatch(/px$/)
    lock.release()
    expect(root.classList.contains('publish-dialog-open')).toBe(false)
    expect(document.body.getAttribute('style')).toBe('color: red')
    expect(root.style.getPropertyValue('--keyboard-height')).toBe('')
    expect(scrollTo).toHaveBeenCalledWith(0, 240)
  })

  it('measures again after a field gains focus, and stops when released', () => {
    vi.useFakeTimers()
    const measured = vi.fn()
    const lock = lockDocumentForSheet(measured)
    measured.mockClear()
    lock.afterFocus()
    vi.advanceTimersByTime(200)
    expect(measured).toHaveBeenCalledTimes(2)
    lock.release()
    vi.advanceTimersByTime(1000)
    expect(measured).toHaveBeenCalledTimes(2)
  })
})
