import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref, withDirectives } from 'vue'
import { i18n } from '@/core/i18n'
import AdaptiveSelect from '../AdaptiveSelect.vue'
import AdaptiveDatePicker from '../AdaptiveDatePicker.vue'
import AdaptiveTimePicker from '../AdaptiveTimePicker.vue'
import MobileDatePicker from '../MobileDatePicker.vue'
import MobileTimePicker from '../MobileTimePicker.vue'
import LoadingState from '../LoadingState.vue'
import { vLoading } from '../loadingDirective'
import { initialDateParts, initialTimeParts, placeList, roundMinute, sheetMaxHeight, yearRange } from '../pickerLogic'
import { makeTestI18n } from './kitTestEnv'

const plugins = () => [makeTestI18n()]

function setWindow(width: number, height = 800) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width })
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: height })
}

beforeEach(() => {
  i18n.global.locale.value = 'zh-CN'
  document.body.innerHTML = ''
  document.body.style.overflow = ''
})
afterEach(() => {
  vi.useRealTimers()
})

describe('list placement', () => {
  it('widens a narrow trigger to 160 px and pulls it back inside the right edge', () => {
    const p = placeList({ top: 100, bottom: 148, left: 290, width: 100 }, 400, 800)
    expect(p.minWidth).toBe(160)
    expect(p.left).toBe(232)
    expect(p.maxWidth).toBe(360)
    expect(p.direction).toBe('down')
    expect(p.top).toBe(154)
  })

  it.each([
    // below, above → direction
    { below: 150, above: 400, dir: 'up' },
    { below: 150, above: 100, dir: 'down' },
    { below: 250, above: 600, dir: 'down' },
    { below: 199, above: 199, dir: 'down' },
  ])('with $below px below and $above px above it opens $dir', ({ below, above, dir }) => {
    const height = 48
    const top = above + 8
    const winH = top + height + below + 8
    const p = placeList({ top, bottom: top + height, left: 20, width: 240 }, 1024, winH)
    expect(p.direction).toBe(dir)
    if (dir === 'up') expect(p.bottomEdge).toBe(top - 6)
    else expect(p.top).toBe(top + height + 6)
    expect(p.minWidth).toBe(240)
  })

  it('keeps the maximum width within the window', () => {
    expect(placeList({ top: 0, bottom: 40, left: 0, width: 100 }, 300, 800).maxWidth).toBe(284)
    expect(placeList({ top: 0, bottom: 40, left: 0, width: 500 }, 1200, 800).maxWidth).toBe(500)
  })

  it('limits the sheet to min(60vh, 280px) for up to four options', () => {
    expect(sheetMaxHeight(4, 1000)).toBe(280)
    expect(sheetMaxHeight(4, 400)).toBe(240)
    expect(sheetMaxHeight(5, 1000)).toBe(600)
  })
})

describe('picker starting values', () => {
  const now = new Date(2025, 0, 20, 10, 58)
  it.each([
    { value: '2025-09-01', min: undefined, max: '2025-06-15', start: { year: 2025, month: 6, day: 15 } },
    { value: '2026-01-03', min: undefined, max: '2025-06-15', start: { year: 2025, month: 6, day: 15 } },
    { value: '2025-06-20', min: undefined, max: '2025-06-15', start: { year: 2025, month: 6, day: 15 } },
    { value: '2025-03-20', min: undefined, max: '2025-06-15', start: { year: 2025, month: 3, day: 20 } },
    { value: '2024-02-01', min: '2024-05-10', max: undefined, start: { year: 2024, month: 5, day: 10 } },
    { value: '', min: undefined, max: undefined, start: { year: 2025, month: 1, day: 20 } },
    { value: '2025-02-30', min: undefined, max: undefined, start: { year: 2025, month: 1, day: 20 } },
  ])('date $value within [$min, $max] starts at $start', ({ value, min, max, start }) => {
    expect(initialDateParts(value, min, max, now)).toEqual(start)
  })

  it.each([
    ['', { hour: 10, minute: 55 }],
    ['07:02', { hour: 7, minute: 0 }],
    ['07:03', { hour: 7, minute: 5 }],
    ['23:59', { hour: 23, minute: 55 }],
    ['bad', { hour: 10, minute: 55 }],
  ])('time "%s" starts at %o', (value, start) => {
    expect(initialTimeParts(value, now)).toEqual(start)
  })

  it('never rounds a minute above 55', () => {
    expect([57, 58, 59].map(roundMinute)).toEqual([55, 55, 55])
  })

  it('lists years from the maximum down to the minimum, else ±50 years', () => {
    expect(yearRange('2020-01-01', '2023-12-31', now)).toEqual([2023, 2022, 2021, 2020])
    const all = yearRange(undefined, undefined, now)
    expect(all[0]).toBe(2075)
    expect(all[all.length - 1]).toBe(1975)
  })

  it('the narrow date picker opened on 1 Sep 2025 with max 15 June 2025 shows 15 June 2025 and confirms it', async () => {
    const w = mount(MobileDatePicker, { props: { modelValue: '2025-09-01', max: '2025-06-15' }, global: { plugins: plugins() }, attachTo: document.body })
    await w.find('.ve-picker-trigger').trigger('click')
    await nextTick()
    const selected = [...document.querySelectorAll('.ve-wheel__item.is-selected')].map((e) => e.textContent?.trim())
    expect(selected).toEqual(['2025', '6月', '15'])
    expect(document.body.style.overflow).toBe('hidden')
    ;(document.querySelector('.ve-picker-sheet__action--confirm') as HTMLElement).click()
    await nextTick()
    expect(w.emitted('update:modelValue')).toEqual([['2025-06-15']])
    expect(w.emitted('change')).toEqual([['2025-06-15']])
    expect(document.body.style.overflow).toBe('')
    w.unmount()
  })

  it('the narrow time picker opened at 10:58 without a value starts at 10:55', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2025, 5, 1, 10, 58))
    const w = mount(MobileTimePicker, { props: { modelValue: '' }, global: { plugins: plugins() }, attachTo: document.body })
    await w.find('.ve-picker-trigger').trigger('click')
    await nextTick()
    const selected = [...document.querySelectorAll('.ve-wheel__item.is-selected')].map((e) => e.textContent?.trim())
    expect(selected).toEqual(['10', '55'])
    ;(document.querySelector('.ve-picker-sheet__action--confirm') as HTMLElement).click()
    expect(w.emitted('update:modelValue')).toEqual([['10:55']])
    w.unmount()
  })
})

describe('AdaptiveSelect', () => {
  const options = [
    { value: 1, label: 'One' },
    { value: 2, label: 'Two' },
    { value: 3, label: 'Three' },
  ]
  function mountSelect(width: number, modelValue: number | string | null = null) {
    setWindow(width)
    return mount(AdaptiveSelect, { props: { modelValue, options, title: 'Pick' }, global: { plugins: plugins() }, attachTo: document.body })
  }

  it('opens the sheet at 639 px and the drop-down at 640 px', async () => {
    const narrow = mountSelect(639)
    await narrow.find('.ve-select-trigger').trigger('click')
    await nextTick()
    expect(document.querySelector('.ve-picker-sheet')).not.toBeNull()
    expect(document.querySelector('.ve-select-list')).toBeNull()
    narrow.unmount()
    document.body.innerHTML = ''

    const wide = mountSelect(640)
    await wide.find('.ve-select-trigger').trigger('click')
    await nextTick()
    expect(document.querySelector('.ve-select-list')).not.toBeNull()
    expect(document.querySelector('.ve-picker-sheet')).toBeNull()
    wide.unmount()
  })

  it('shows the label of the value compared as text, else the placeholder', () => {
    expect(mountSelect(1024, '2').find('.ve-select-trigger__label').text()).toBe('Two')
    expect(mountSelect(1024, 9).find('.ve-select-trigger__label').text()).toBe('请选择')
  })

  it('narrow: a tap only marks the pending choice; confirm commits, cancel does not', async () => {
    const w = mountSelect(400, 1)
    await w.find('.ve-select-trigger').trigger('click')
    await nextTick()
    const opts = document.querySelectorAll<HTMLElement>('.ve-select-sheet__option')
    opts[2].click()
    await nextTick()
    expect(w.emitted('update:modelValue')).toBeUndefined()
    ;(document.querySelector('.ve-picker-sheet__action--confirm') as HTMLElement).click()
    await nextTick()
    expect(w.emitted('update:modelValue')).toEqual([[3]])
    expect(w.emitted('change')).toEqual([[3]])

    await w.find('.ve-select-trigger').trigger('click')
    await nextTick()
    document.querySelectorAll<HTMLElement>('.ve-select-sheet__option')[1].click()
    ;(document.querySelector('.ve-picker-sheet') as HTMLElement).click() // the overlay
    await nextTick()
    expect(w.emitted('update:modelValue')).toHaveLength(1)
    w.unmount()
  })

  it('wide: arrows wrap, Enter commits the active option, Escape closes', async () => {
    const w = mountSelect(1024, 3)
    const trigger = w.find('.ve-select-trigger')
    await trigger.trigger('keydown', { key: 'ArrowDown' }) // opens on the current value
    await nextTick()
    const active = () => document.querySelector('.ve-select-list__option.is-active')?.textContent?.trim()
    expect(active()).toBe('Three')
    await trigger.trigger('keydown', { key: 'ArrowDown' })
    expect(active()).toBe('One')
    await trigger.trigger('keydown', { key: 'ArrowUp' })
    await trigger.trigger('keydown', { key: 'ArrowUp' })
    expect(active()).toBe('Two')
    await trigger.trigger('keydown', { key: 'Enter' })
    await nextTick()
    expect(w.emitted('update:modelValue')).toEqual([[2]])
    expect(document.querySelector('.ve-select-list')).toBeNull()

    await trigger.trigger('keydown', { key: 'ArrowUp' })
    await nextTick()
    const esc = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    trigger.element.dispatchEvent(esc)
    await nextTick()
    expect(esc.defaultPrevented).toBe(true)
    expect(document.querySelector('.ve-select-list')).toBeNull()
    w.unmount()
  })

  it('wide: a press outside and a page scroll close the list', async () => {
    const w = mountSelect(1024, 1)
    await w.find('.ve-select-trigger').trigger('click')
    await nextTick()
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await nextTick()
    expect(document.querySelector('.ve-select-list')).toBeNull()
    await w.find('.ve-select-trigger').trigger('click')
    await nextTick()
    window.dispatchEvent(new Event('scroll'))
    await nextTick()
    expect(document.querySelector('.ve-select-list')).toBeNull()
    w.unmount()
  })

  it('is disabled and shows the loading text while loading', () => {
    setWindow(1024)
    const w = mount(AdaptiveSelect, { props: { options, loading: true }, global: { plugins: plugins() } })
    expect((w.find('.ve-select-trigger').element as HTMLButtonElement).disabled).toBe(true)
    expect(w.find('.ve-select-trigger__label').text()).toBe('加载中...')
  })
})

describe('loading overlay', () => {
  it('maps LoadingState sizes and modes onto VeLoadingState', () => {
    const w = mount(LoadingState, { props: { size: 'xl', type: 'skeleton' } })
    expect(w.classes()).toEqual(expect.arrayContaining(['ve-loading-state--lg', 've-loading-state--skeleton', 've-loading-state--inline']))
    expect(w.attributes('aria-label')).toBe('加载中...')
    expect(w.attributes('role')).toBe('status')
  })

  it('v-loading adds one overlay while true, makes a static host relative, and removes it when false', async () => {
    const busy = ref(true)
    const Box = defineComponent({
      setup: () => () => withDirectives(h('div', { class: 'box' }, 'content'), [[vLoading, busy.value, '保存中']]),
    })
    const w = mount(Box, { global: { plugins: plugins() }, attachTo: document.body })
    const box = w.element as HTMLElement
    expect(box.querySelectorAll('.ve-loading-directive')).toHaveLength(1)
    expect(box.style.position).toBe('relative')
    expect(box.querySelector('.ve-loading-state__text')?.textContent).toBe('保存中')
    busy.value = true
    await nextTick()
    expect(box.querySelectorAll('.ve-loading-directive')).toHaveLength(1)
    busy.value = false
    await nextTick()
    expect(box.querySelector('.ve-loading-directive')).toBeNull()
    expect(box.style.position).toBe('')
    busy.value = true
    await nextTick()
    w.unmount()
    expect(document.querySelector('.ve-loading-directive')).toBeNull()
  })
})


describe('wide date and time pickers', () => {
  it('uses the narrow form below 768 px and the calendar from 768 px', async () => {
    setWindow(767)
    const narrow = mount(AdaptiveDatePicker, { props: { modelValue: '2025-06-15' }, global: { plugins: plugins() } })
    await nextTick()
    expect(narrow.find('.ve-mobile-date').exists()).toBe(true)
    setWindow(768)
    const wide = mount(AdaptiveDatePicker, { props: { modelValue: '2025-06-15' }, global: { plugins: plugins() } })
    await nextTick()
    expect(wide.find('.ve-mobile-date').exists()).toBe(false)
    expect(wide.find('.ve-picker-trigger__text').text()).toBe('2025-06-15')
  })

  it('a calendar choice emits the date text; days past max are disabled; clearing emits nothing', async () => {
    setWindow(1024)
    const w = mount(AdaptiveDatePicker, {
      props: { modelValue: '2025-06-10', max: '2025-06-15' },
      global: { plugins: plugins() },
      attachTo: document.body,
    })
    await nextTick()
    await w.find('.ve-picker-trigger').trigger('click')
    await nextTick()
    const day = (d: string) => document.querySelector<HTMLButtonElement>(`.ve-calendar__day[aria-label="${d}"]`)
    expect(day('2025-06-16')?.disabled).toBe(true)
    expect(day('2025-06-10')?.getAttribute('aria-pressed')).toBe('true')
    day('2025-06-12')?.click()
    await nextTick()
    expect(w.emitted('update:modelValue')).toEqual([['2025-06-12']])
    expect(w.emitted('change')).toEqual([['2025-06-12']])
    await w.find('.ve-picker-clear').trigger('click')
    expect(w.emitted('update:modelValue')).toHaveLength(1)
    expect(w.find('.ve-picker-trigger__text').text()).toBe('请选择日期')
    w.unmount()
  })

  it('the wide time panel confirms "HH:mm" in 5-minute steps and cancel changes nothing', async () => {
    setWindow(1024)
    const w = mount(AdaptiveTimePicker, { props: { modelValue: '09:07' }, global: { plugins: plugins() }, attachTo: document.body })
    await nextTick()
    await w.find('.ve-picker-trigger').trigger('click')
    await nextTick()
    const minutes = [...document.querySelectorAll('[role="listbox"]')][1]
    expect(minutes.querySelectorAll('[role="option"]')).toHaveLength(12)
    expect(minutes.querySelector('[aria-selected="true"]')?.textContent?.trim()).toBe('05')
    ;(minutes.querySelectorAll<HTMLElement>('[role="option"]')[6]).click()
    await nextTick()
    const actions = document.querySelectorAll<HTMLElement>('.ve-time-panel__btn')
    actions[1].click()
    await nextTick()
    expect(w.emitted('update:modelValue')).toEqual([['09:30']])
    await w.find('.ve-picker-trigger').trigger('click')
    await nextTick()
    document.querySelectorAll<HTMLElement>('.ve-time-panel__btn')[0].click()
    expect(w.emitted('update:modelValue')).toHaveLength(1)
    w.unmount()
  })
})
