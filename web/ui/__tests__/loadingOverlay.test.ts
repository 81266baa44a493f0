import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { openLoadingOverlay } from '../loadingOverlay'

afterEach(() => {
  document.body.innerHTML = ''
  document.body.style.overflow = ''
})

describe('openLoadingOverlay', () => {
  it('covers a static target, makes it relative while open, and puts everything back on close', async () => {
    const host = document.createElement('div')
    host.id = 'host'
    document.body.appendChild(host)
    const overlay = openLoadingOverlay({ target: '#host', text: 'Going', background: 'rgba(0,0,0,0.1)', lock: true })
    const el = host.querySelector<HTMLElement>('.ve-loading-overlay')!
    expect(el.style.position).toBe('absolute')
    expect(el.style.getPropertyValue('--color-glass-backdrop')).toBe('rgba(0,0,0,0.1)')
    expect(host.style.position).toBe('relative')
    expect(document.body.style.overflow).toBe('hidden')
    expect(el.textContent).toContain('Going')
    overlay.setText('Still going')
    await nextTick()
    expect(el.textContent).toContain('Still going')
    overlay.close()
    overlay.close()
    expect(host.querySelector('.ve-loading-overlay')).toBeNull()
    expect(host.style.position).toBe('')
    expect(document.body.style.overflow).toBe('')
  })

  it('without a target covers the page as fixed; a selector that finds nothing fails', () => {
    const overlay = openLoadingOverlay({ customClass: 'mine' })
    const el = document.body.querySelector<HTMLElement>('.ve-loading-overlay.mine')!
    expect(el.style.position).toBe('fixed')
    overlay.close()
    expect(() => openLoadingOverlay({ target: '#missing' })).toThrow('Loading target not found')
  })
})
