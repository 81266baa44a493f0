import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { LIVE_REGION_ID } from './announcer'
import { getElementDescription, getFocusableElements, useAccessibility, type AccessibilityOptions } from './useAccessibility'

let wrapper: VueWrapper | null = null
function setup(options?: AccessibilityOptions) {
  let api!: ReturnType<typeof useAccessibility>
  wrapper = mount(defineComponent({ setup: () => ((api = useAccessibility(options)), () => h('div')) }))
  return api
}

function html(markup: string): HTMLElement {
  const root = document.createElement('div')
  root.innerHTML = markup
  document.body.appendChild(root)
  return root
}

const key = (target: Element, k: string, init: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(e)
  return e
}

beforeEach(() => {
  // happy-dom lays nothing out: every element gets a size unless it or an ancestor is display:none.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    let shown = true
    for (let el: HTMLElement | null = this; el; el = el.parentElement) if (getComputedStyle(el).display === 'none') shown = false
    return { width: shown ? 20 : 0, height: shown ? 10 : 0, x: 0, y: 0, top: 0, left: 0, right: 20, bottom: 10, toJSON() {} } as DOMRect
  })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('arrow keys by role', () => {
  const groups = `
    <ul role="listbox"><li role="option" tabindex="0">a</li><li role="option" tabindex="-1">b</li><li role="option" tabindex="-1">c</li></ul>
    <div role="menu"><button role="menuitem">a</button><button role="menuitem">b</button><button role="menuitem">c</button></div>
    <div role="tablist"><button role="tab">a</button><button role="tab">b</button><button role="tab">c</button></div>`

  it.each([
    ['listbox', 0, 'ArrowDown', 1],
    ['listbox', 2, 'ArrowDown', 0],
    ['listbox', 0, 'ArrowUp', 2],
    ['listbox', 1, 'ArrowRight', null],
    ['menu', 2, 'ArrowDown', 0],
    ['menu', 1, 'ArrowUp', 0],
    ['menu', 0, 'ArrowLeft', null],
    ['tablist', 0, 'ArrowRight', 1],
    ['tablist', 2, 'ArrowRight', 0],
    ['tablist', 0, 'ArrowLeft', 2],
    ['tablist', 1, 'ArrowDown', 2],
  ])('%s: item %i + %s → %s', (role, from, k, to) => {
    setup()
    const root = html(groups)
    const items = Array.from(root.querySelector(`[role="${role}"]`)!.children) as HTMLElement[]
    items[from].focus()
    const e = key(items[from], k)
    if (to === null) {
      expect(document.activeElement).toBe(items[from])
      expect(e.defaultPrevented).toBe(false)
    } else {
      expect(document.activeElement).toBe(items[to])
      expect(e.defaultPrevented).toBe(true)
    }
  })

  it('leaves arrows a component already handled', () => {
    setup()
    const root = html(groups)
    const list = root.querySelector('[role="listbox"]') as HTMLElement
    list.addEventListener('keydown', (e) => e.preventDefault())
    const first = list.children[0] as HTMLElement
    first.focus()
    key(first, 'ArrowDown')
    expect(document.activeElement).toBe(first)
  })
})

describe('Escape', () => {
  it.each([['关闭'], ['Close dialog'], ['CLOSE']])('clicks the close control of the visible dialog (label %s)', (label) => {
    setup()
    const root = html(`<div role="dialog" style="display:none"><button aria-label="关闭">x</button></div>
      <div role="dialog"><button aria-label="more">…</button><button aria-label="${label}">×</button></div>`)
    const [hidden, shown] = Array.from(root.querySelectorAll('[role="dialog"] [aria-label]')).filter((b) => b.getAttribute('aria-label') !== 'more')
    const hiddenClick = vi.fn()
    const shownClick = vi.fn()
    hidden.addEventListener('click', hiddenClick)
    shown.addEventListener('click', shownClick)
    key(document.body, 'Escape')
    expect(shownClick).toHaveBeenCalledTimes(1)
    expect(hiddenClick).not.toHaveBeenCalled()
  })

  it('a dialog that handled Escape itself (refusing it) stays open', () => {
    setup()
    const root = html('<div role="dialog"><input id="f" /><button aria-label="关闭">×</button></div>')
    const click = vi.fn()
    root.querySelector('button')!.addEventListener('click', click)
    const dialog = root.querySelector('[role="dialog"]') as HTMLElement
    dialog.addEventListener('keydown', (e) => e.preventDefault())
    key(root.querySelector('#f')!, 'Escape')
    expect(click).not.toHaveBeenCalled()
  })

  it('without a dialog collapses the first expanded control and focuses it', () => {
    setup()
    const root = html('<button aria-expanded="false">a</button><button aria-expanded="true">b</button>')
    key(document.body, 'Escape')
    const b = root.querySelectorAll('button')[1]
    expect(b.getAttribute('aria-expanded')).toBe('false')
    expect(document.activeElement).toBe(b)
  })
})

describe('focus', () => {
  it('the global trap wraps Tab at both ends of the page', () => {
    setup({ enableFocusTrap: true })
    const root = html('<button id="a">a</button><input id="b" /><a id="c" href="#">c</a><button disabled>d</button><a>no href</a>')
    const [a, c] = [root.querySelector<HTMLElement>('#a')!, root.querySelector<HTMLElement>('#c')!]
    c.focus()
    expect(key(c, 'Tab').defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(a)
    key(a, 'Tab', { shiftKey: true })
    expect(document.activeElement).toBe(c)
  })

  it('createFocusTrap focuses the first element, wraps inside its container, and can be removed', () => {
    const api = setup()
    const root = html('<button id="out">out</button><div id="box"><button id="x">x</button><button id="y">y</button></div>')
    const box = root.querySelector<HTMLElement>('#box')!
    const [x, y] = [root.querySelector<HTMLElement>('#x')!, root.querySelector<HTMLElement>('#y')!]
    const release = api.createFocusTrap(box)
    expect(document.activeElement).toBe(x)
    y.focus()
    key(y, 'Tab')
    expect(document.activeElement).toBe(x)
    key(x, 'Tab', { shiftKey: true })
    expect(document.activeElement).toBe(y)
    release()
    expect(key(y, 'Tab').defaultPrevented).toBe(false)
  })

  it('remembers where focus was; restoring a removed element pops it and moves nothing', async () => {
    const api = setup()
    const root = html('<button id="a">a</button><button id="b">b</button><button id="c">c</button>')
    const [a, b, c] = ['#a', '#b', '#c'].map((s) => root.querySelector<HTMLElement>(s)!)
    a.focus()
    b.focus()
    c.focus()
    expect(api.focusHistory.value).toEqual([a, b])
    expect(api.currentFocusElement.value).toBe(c)
    b.remove()
    api.restoreFocus()
    expect(document.activeElement).toBe(c)
    expect(api.focusHistory.value).toEqual([a])
    api.restoreFocus()
    expect(document.activeElement).toBe(a)
  })

  it('keyboard use is tracked until the mouse is pressed', () => {
    const api = setup()
    key(document.body, 'a')
    expect(api.isUsingKeyboard.value).toBe(true)
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(api.isUsingKeyboard.value).toBe(false)
  })

  it('focusable elements leave out hidden, disabled and tabindex -1 ones', () => {
    const root = html(`<button id="1">1</button><button disabled>x</button><span tabindex="-1">x</span><span id="2" tabindex="0">2</span>
      <div contenteditable="true" id="3">3</div><input id="4" /><input disabled /><button hidden>x</button><div style="display:none"><button>x</button></div>
      <select id="5"></select><textarea id="6"></textarea><a href="/x" id="7">7</a>`)
    expect(getFocusableElements(root).map((el) => el.id)).toEqual(['1', '2', '3', '4', '5', '6', '7'])
  })
})

describe('descriptions and announcements', () => {
  it.each([
    ['<button aria-label="发送" aria-labelledby="l" title="t">text</button>', '发送'],
    ['<button aria-labelledby="l" title="t">text</button>', '标签'],
    ['<button aria-labelledby="missing" title="提示">text</button>', '提示'],
    ['<button>  文本  </button>', '文本'],
    ['<div role="separator"></div>', 'separator'],
    ['<section></section>', 'section'],
  ])('%s → %s', (markup, text) => {
    const root = html(`<span id="l">标签</span>${markup}`)
    expect(getElementDescription(root.children[1])).toBe(text)
  })

  it('set-up reuses the live region; announce sets politeness and clears after 1 s; unmount removes it', () => {
    vi.useFakeTimers()
    const existing = document.createElement('div')
    existing.id = LIVE_REGION_ID
    document.body.appendChild(existing)
    const api = setup()
    expect(document.querySelectorAll(`#${LIVE_REGION_ID}`)).toHaveLength(1)
    api.announce('已发送', 'assertive')
    expect(existing.getAttribute('aria-live')).toBe('assertive')
    expect(existing.textContent).toBe('已发送')
    vi.advanceTimersByTime(1000)
    expect(existing.textContent).toBe('')
    wrapper!.unmount()
    wrapper = null
    expect(document.getElementById(LIVE_REGION_ID)).toBeNull()
  })

  it('setFocus focuses after the next render and announces the description; off announcements stay silent', async () => {
    const api = setup()
    html('<input id="name" aria-label="昵称" />')
    await api.setFocus('#name')
    expect(document.activeElement?.id).toBe('name')
    expect(document.getElementById(LIVE_REGION_ID)?.textContent).toBe('焦点已移动到 昵称')
    wrapper!.unmount()
    const quiet = setup({ enableAnnouncements: false })
    await nextTick()
    quiet.announce('x')
    expect(document.getElementById(LIVE_REGION_ID)?.textContent).toBe('')
  })
})
