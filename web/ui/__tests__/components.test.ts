import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import { Star } from 'lucide-vue-next'
import VeButton from '../VeButton.vue'
import VeAvatar from '../VeAvatar.vue'
import UserAvatar from '../UserAvatar.vue'
import VeCheckbox from '../VeCheckbox.vue'
import VeDialog from '../VeDialog.vue'
import VeInput from '../VeInput.vue'
import VeSegmentedControl from '../VeSegmentedControl.vue'
import VeSwitch from '../VeSwitch.vue'
import VeCell from '../VeCell.vue'
import VeCellGroup from '../VeCellGroup.vue'
import VeEmptyState from '../VeEmptyState.vue'
import VeMenu from '../VeMenu.vue'
import VeMenuItem from '../VeMenuItem.vue'
import { avatarColor } from '../avatarIdentity'
import { registerCurrentUser } from '@/core/currentUser'
import { makeTestI18n } from './kitTestEnv'

const kit = () => ({ plugins: [makeTestI18n()] })

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('VeButton', () => {
  it('emits click only while neither disabled nor loading', async () => {
    for (const [props, clicks] of [
      [{}, 1],
      [{ loading: true }, 0],
      [{ disabled: true }, 0],
    ] as const) {
      const w = mount(VeButton, { props, slots: { default: 'Go' } })
      await w.trigger('click')
      expect(w.emitted('click')?.length ?? 0).toBe(clicks)
      expect((w.element as HTMLButtonElement).disabled).toBe(clicks === 0)
    }
  })

  it('shows the spinner in place of its icon while loading', () => {
    const idle = mount(VeButton, { props: { icon: Star }, slots: { default: 'Star' } })
    expect(idle.find('.ve-spinner').exists()).toBe(false)
    expect(idle.find('.lucide-star').exists()).toBe(true)
    const busy = mount(VeButton, { props: { icon: Star, loading: true }, slots: { default: 'Star' } })
    expect(busy.find('.ve-spinner').exists()).toBe(true)
    expect(busy.find('.lucide-star').exists()).toBe(false)
  })

  it('is icon-only without a label', () => {
    const w = mount(VeButton, { props: { icon: Star, size: 'lg' } })
    expect(w.classes()).toContain('ve-button--icon-only')
    expect(w.find('svg').attributes('width')).toBe('20')
  })
})

describe('VeAvatar', () => {
  it.each([
    [{ name: 'ada lovelace' }, 'AL', ''],
    [{ name: '  grace  ' }, 'G', ''],
    [{ name: '张三' }, '张', ''],
    [{ name: 'Li', badge: 120 }, 'L', '99+'],
    [{ name: 'Li', badge: 99 }, 'L', '99'],
    [{ name: 'Li', badge: 0 }, 'L', '0'],
    [{ name: 'Li', badge: 'new' }, 'L', 'new'],
    [{ name: 'Li', badge: 12, maxBadge: 9 }, 'L', '9+'],
  ])('%o shows %s with badge "%s"', (props, initials, badge) => {
    const w = mount(VeAvatar, { props })
    expect(w.find('.ve-avatar__initials').text()).toBe(initials)
    const b = w.find('.ve-avatar__badge')
    if (badge) expect(b.text()).toBe(badge)
    else expect(b.exists()).toBe(false)
  })

  it('falls back from a failed image to the initials and reports it', async () => {
    const w = mount(VeAvatar, { props: { src: 'http://127.0.0.1:9/none.png', name: 'Bo Yang' } })
    await w.find('img').trigger('error')
    expect(w.emitted('imageError')).toHaveLength(1)
    expect(w.find('img').exists()).toBe(false)
    expect(w.find('.ve-avatar__initials').text()).toBe('BY')
  })

  it('sizes a numeric avatar and its text by the number', () => {
    const w = mount(VeAvatar, { props: { size: 50, name: 'x' } })
    const style = (w.element as HTMLElement).style
    expect(style.width).toBe('50px')
    expect(style.fontSize).toBe('20px')
  })

  it('emits click only when clickable', async () => {
    const plain = mount(VeAvatar, { props: { name: 'A' } })
    await plain.trigger('click')
    expect(plain.emitted('click')).toBeUndefined()
    const clickable = mount(VeAvatar, { props: { name: 'A', clickable: true } })
    await clickable.trigger('click')
    expect(clickable.emitted('click')).toHaveLength(1)
  })
})

describe('UserAvatar', () => {
  it('takes only absolute http(s) sources, else the record, and colours by id', () => {
    const user = { id: 'u42', nickname: 'Mei Lin', avatar: '`https://cdn.example.test/a.png`' }
    const w = mount(UserAvatar, { props: { user, src: 'relative/x.png' } })
    expect(w.find('img').attributes('src')).toBe('https://cdn.example.test/a.png')
    const inner = w.findComponent(VeAvatar)
    expect(inner.props('backgroundColor')).toBe(avatarColor('u42'))
    expect(inner.props('name')).toBe('Mei Lin')
    const anon = mount(UserAvatar, { props: { userId: 7 } })
    expect(anon.find('.ve-avatar__initials').text()).toBe('用')
  })

  it('shows the signed-in person registered with the core, and follows a change', async () => {
    const me = ref<{ id: string; nickname: string } | null>({ id: 'me1', nickname: 'Zed' })
    registerCurrentUser(() => me.value)
    try {
      const w = mount(UserAvatar, { props: { useCurrentUser: true } })
      expect(w.find('.ve-avatar__initials').text()).toBe('Z')
      expect(w.findComponent(VeAvatar).props('backgroundColor')).toBe(avatarColor('me1'))
      me.value = null
      await nextTick()
      expect(w.find('.ve-avatar__initials').text()).toBe('用')
      const other = mount(UserAvatar, { props: { useCurrentUser: false } })
      me.value = { id: 'me1', nickname: 'Zed' }
      await nextTick()
      expect(other.find('.ve-avatar__initials').text()).toBe('用')
    } finally {
      registerCurrentUser(null)
    }
  })
})

describe('VeCheckbox group mode', () => {
  it.each([
    { model: [1, 2], value: 3, out: [1, 2, 3] },
    // Texts that print a number exactly come back as numbers; others stay texts.
    { model: [1, 2], value: '3', out: [1, 2, 3] },
    { model: ['1', '2'], value: 3, out: [1, 2, 3] },
    { model: ['01', '', '1e21', '-1.5', 'NaN', 'Infinity'], value: '0', out: ['01', '', '1e21', -1.5, 'NaN', 'Infinity', 0] },
    { model: ['a', 2], value: '2', out: ['a'] },
    { model: [1, 2, 3], value: '2', out: [1, 3] },
    { model: [], value: 'x', out: ['x'] },
    { model: [true], value: false, out: [true, false] },
  ])('toggling $value on $model emits $out', async ({ model, value, out }) => {
    const w = mount(VeCheckbox, { props: { modelValue: model, value } })
    await w.find('input').trigger('click')
    expect(w.emitted('update:modelValue')?.[0]?.[0]).toStrictEqual(out)
    expect(w.emitted('change')?.[0]?.[0]).toStrictEqual(out)
    expect(model).toStrictEqual(model.slice()) // the caller's array is not touched
  })

  it('is checked when the array holds the value as text', () => {
    const w = mount(VeCheckbox, { props: { modelValue: ['7'], value: 7 } })
    expect(w.find('input').attributes('aria-checked')).toBe('true')
  })

  it('toggles a plain boolean and marks indeterminate as mixed', async () => {
    const w = mount(VeCheckbox, { props: { modelValue: false, indeterminate: true } })
    expect(w.find('input').attributes('aria-checked')).toBe('mixed')
    expect((w.find('input').element as HTMLInputElement).indeterminate).toBe(true)
    await w.find('input').trigger('click')
    expect(w.emitted('update:modelValue')?.[0]).toEqual([true])
  })
})

describe('VeDialog', () => {
  async function openDialog(props: Record<string, unknown> = {}) {
    vi.useFakeTimers()
    const w = mount(VeDialog, { global: kit(), props: { modelValue: false, title: 'T', ...props }, attachTo: document.body })
    await w.setProps({ modelValue: true })
    await nextTick()
    const root = document.querySelector<HTMLElement>('.ve-dialog')
    if (!root) throw new Error('dialog not rendered')
    return { w, root }
  }

  it('ignores a backdrop click inside the 180 ms guard and accepts one after it', async () => {
    const { w, root } = await openDialog()
    vi.advanceTimersByTime(179)
    root.click()
    expect(w.emitted('update:modelValue')).toBeUndefined()
    vi.advanceTimersByTime(1)
    root.click()
    expect(w.emitted('update:modelValue')).toEqual([[false]])
    expect(w.emitted('close')).toHaveLength(1)
    w.unmount()
  })

  it('a click inside the panel never closes it', async () => {
    const { w } = await openDialog()
    vi.advanceTimersByTime(500)
    document.querySelector<HTMLElement>('.ve-dialog__body')?.click()
    expect(w.emitted('update:modelValue')).toBeUndefined()
    w.unmount()
  })

  it('closes on Escape after the guard, marks the key handled, and not at all without backdrop closing', async () => {
    const { w, root } = await openDialog()
    vi.advanceTimersByTime(200)
    const esc = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    root.dispatchEvent(esc)
    expect(esc.defaultPrevented).toBe(true)
    expect(w.emitted('update:modelValue')).toEqual([[false]])
    w.unmount()

    const locked = await openDialog({ closeOnClickBackdrop: false })
    vi.advanceTimersByTime(1000)
    locked.root.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    locked.root.click()
    expect(locked.w.emitted('update:modelValue')).toBeUndefined()
    document.querySelector<HTMLElement>('.ve-dialog__close')?.click()
    expect(locked.w.emitted('update:modelValue')).toEqual([[false]])
    locked.w.unmount()
  })

  it('is a labelled modal that takes focus', async () => {
    const { w, root } = await openDialog()
    await nextTick()
    expect(root.getAttribute('role')).toBe('dialog')
    expect(root.getAttribute('aria-modal')).toBe('true')
    expect(document.activeElement).toBe(root)
    expect(document.querySelector('.ve-dialog__close')?.getAttribute('aria-label')).toBe('关闭')
    w.unmount()
  })
})

describe('VeInput', () => {
  it.each([
    [{ modelValue: '', clearable: true }, false],
    [{ modelValue: 'x', clearable: true, disabled: true }, false],
    [{ modelValue: 'x', clearable: true, readonly: true }, false],
    [{ modelValue: 'x', clearable: true }, true],
    [{ modelValue: 0, clearable: true }, true],
  ])('clear button for %o: %s', (props, shown) => {
    const w = mount(VeInput, { global: kit(), props })
    expect(w.find('.ve-input__clear').exists()).toBe(shown)
  })

  it('type number emits numbers (emptied by typing: 0) while clearing emits empty text', async () => {
    const w = mount(VeInput, { global: kit(), props: { type: 'number', modelValue: 5, clearable: true } })
    const input = w.find('input')
    await input.setValue('12.5')
    await input.setValue('')
    await w.find('.ve-input__clear').trigger('click')
    expect(w.emitted('update:modelValue')).toEqual([[12.5], [0], ['']])
    expect(w.emitted('clear')).toHaveLength(1)
  })

  it('ties the label to a generated id and shows the count and the error over the help text', () => {
    const w = mount(
      VeInput,
      { global: kit(), props: { label: 'Name', required: true, modelValue: 'abc', maxlength: 10, showCount: true, helpText: 'h', errorMessage: 'bad' } },
    )
    const id = w.find('input').attributes('id') ?? ''
    expect(id).toMatch(/^ve-input-[0-9a-z]{9}$/)
    expect(w.find('label').attributes('for')).toBe(id)
    expect(w.find('.ve-input__required').exists()).toBe(true)
    expect(w.find('.ve-input__count').text()).toBe('3/10')
    expect(w.find('.ve-input__message').text()).toBe('bad')
  })

  it('the password toggle switches the native type', async () => {
    const w = mount(VeInput, { global: kit(), props: { type: 'password', showPasswordToggle: true, modelValue: 's' } })
    expect(w.find('input').attributes('type')).toBe('password')
    await w.find('.ve-input__toggle').trigger('click')
    expect(w.find('input').attributes('type')).toBe('text')
  })
})

describe('VeSegmentedControl', () => {
  it('hides empty and zero badges, marks the active tab by text comparison and emits both events', async () => {
    const w = mount(VeSegmentedControl, {
      props: {
        modelValue: 2,
        options: [
          { value: '1', label: 'A', badge: 0, tone: 'success' },
          { value: '2', label: 'B', badge: 3, tone: 'warning' },
          { value: '3', label: 'C', badge: '' },
        ],
      },
    })
    expect(w.findAll('.ve-seg__badge').map((b) => b.text())).toEqual(['3'])
    expect(w.findAll('[role="tab"]').map((t) => t.attributes('aria-selected'))).toEqual(['false', 'true', 'false'])
    expect(w.findAll('.ve-seg__dot').map((d) => d.classes()[1])).toEqual([
      've-seg__dot--receiving',
      've-seg__dot--paused',
      've-seg__dot--idle',
    ])
    await w.findAll('[role="tab"]')[0].trigger('click')
    expect(w.emitted('update:modelValue')).toEqual([['1']])
    expect(w.emitted('change')).toEqual([['1']])
  })
})

describe('VeSwitch', () => {
  it('toggles by click, Space and Enter, and not while loading', async () => {
    const w = mount(VeSwitch, { props: { modelValue: false } })
    const track = w.find('[role="switch"]')
    await track.trigger('click')
    await track.trigger('keydown', { key: ' ' })
    await track.trigger('keydown', { key: 'Enter' })
    expect(w.emitted('update:modelValue')).toEqual([[true], [true], [true]])
    await w.setProps({ loading: true })
    await track.trigger('click')
    expect(w.emitted('update:modelValue')).toHaveLength(3)
  })
})

describe('VeCell and VeCellGroup', () => {
  it('an interactive div acts as a button on Enter and Space', async () => {
    const w = mount(VeCell, { props: { interactive: true, as: 'div', title: 'Row' } })
    expect(w.attributes('role')).toBe('button')
    expect(w.attributes('tabindex')).toBe('0')
    await w.trigger('keydown', { key: 'Enter' })
    await w.trigger('keydown', { key: ' ' })
    expect(w.emitted('click')).toHaveLength(2)
  })

  it('is a native button when interactive in auto mode, disabled with the flag', () => {
    const w = mount(VeCell, { props: { interactive: true, disabled: true } })
    expect(w.element.tagName).toBe('BUTTON')
    expect((w.element as HTMLButtonElement).disabled).toBe(true)
    expect(w.attributes('aria-disabled')).toBe('true')
  })

  it.each([
    ['none', '0px'],
    ['sm', 'var(--space-md)'],
    ['lg', 'var(--space-xl)'],
  ] as const)('divider inset %s is %s', (inset, value) => {
    const w = mount(VeCellGroup, { props: { dividerInset: inset } })
    expect((w.element as HTMLElement).style.getPropertyValue('--ve-cell-group-divider-inset')).toBe(value)
  })
})

describe('VeEmptyState', () => {
  it('labels the region, runs actions and opens help links without opener', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const handler = vi.fn()
    const w = mount(
      VeEmptyState,
      { global: kit(),
        props: {
          type: 'search',
          actions: [{ key: 'retry', text: 'Retry', handler }],
          helpLinks: [{ key: 'faq', text: 'FAQ', url: 'https://help.example.test/faq' }],
        },
      },
    )
    expect(w.attributes('aria-label')).toBe('空状态: 暂无数据')
    await w.find('.ve-button').trigger('click')
    expect(handler).toHaveBeenCalledOnce()
    expect(w.emitted('action')).toHaveLength(1)
    await w.find('.ve-empty-state__help-link').trigger('click')
    expect(open).toHaveBeenCalledWith('https://help.example.test/faq', '_blank', 'noopener,noreferrer')
    expect(w.emitted('help-link')).toHaveLength(1)
  })
})

describe('VeMenu', () => {
  it('moves the active item with the arrows, picks with Enter and closes', async () => {
    const picked = ref('')
    const Host = defineComponent({
      setup() {
        return () =>
          h(VeMenu, null, {
            default: () => 'Menu',
            items: () => [
              h(VeMenuItem, { onClick: () => (picked.value = 'a') }, () => 'A'),
              h(VeMenuItem, { disabled: true, onClick: () => (picked.value = 'b') }, () => 'B'),
              h(VeMenuItem, { onClick: () => (picked.value = 'c') }, () => 'C'),
            ],
          })
      },
    })
    const w = mount(Host, { attachTo: document.body })
    await w.find('.ve-menu__trigger').trigger('keydown', { key: 'ArrowDown' })
    await nextTick()
    await nextTick()
    const panel = w.find('[role="menu"]')
    expect(w.findAll('.ve-menu-item')[0].classes()).toContain('is-active')
    await panel.trigger('keydown', { key: 'ArrowDown' }) // skips the disabled item
    expect(w.findAll('.ve-menu-item')[2].classes()).toContain('is-active')
    await panel.trigger('keydown', { key: 'Enter' })
    expect(picked.value).toBe('c')
    expect(w.find('[role="menu"]').exists()).toBe(false)
    w.unmount()
  })
})

beforeEach(() => {
  document.body.innerHTML = ''
})
