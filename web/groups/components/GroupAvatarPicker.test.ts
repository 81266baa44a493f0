import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h } from 'vue'

const toast = vi.hoisted(() => ({ warning: vi.fn(), success: vi.fn(), error: vi.fn() }))
vi.mock('@/core/toast', () => ({ toast }))
vi.mock('vue-i18n', () => ({ useI18n: () => ({ t: (k: string) => k }) }))
// The cropper stands in as a button that hands back a stored address.
vi.mock('@/media', () => ({
  ImageCropper: defineComponent({
    props: { visible: Boolean, imageSrc: String },
    emits: ['confirm', 'cancel', 'update:visible'],
    setup: (_p, { emit }) => () => h('button', { class: 'fake-cropper', onClick: () => emit('confirm', (globalThis as { storedUrl?: string }).storedUrl) }),
  }),
}))
vi.mock('@/messaging', () => ({ avatarColor: () => '#123456', getGroupAvatarUrl: () => '' }))

import GroupAvatarPicker from './GroupAvatarPicker.vue'

function picker(props: Record<string, unknown> = {}) {
  const w = mount(GroupAvatarPicker, { props: { group: { id: 'g1', name: '登山队' }, ...props }, attachTo: document.body })
  const input = w.find('input[type=file]')
  const clicks = input.exists() ? vi.spyOn(input.element as HTMLInputElement, 'click').mockImplementation(() => {}) : null
  return { w, input, clicks }
}
async function choose(input: ReturnType<typeof picker>['input'], file: File) {
  Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
  await input.trigger('change')
}

afterEach(() => {
  vi.restoreAllMocks()
  toast.warning.mockClear()
  document.body.innerHTML = ''
})

describe('GroupAvatarPicker', () => {
  it('opens the file picker on a click, on a short touch once, and not on a long touch', async () => {
    const { w, clicks } = picker()
    const root = w.find('[data-testid=group-avatar-picker]')
    await root.trigger('click')
    expect(clicks!).toHaveBeenCalledTimes(1)

    // Ahead of the real clock: Vue drops events older than its handlers.
    const base = Date.now() + 60_000
    const now = vi.spyOn(Date, 'now')
    now.mockReturnValue(base)
    await root.trigger('touchstart')
    now.mockReturnValue(base + 150)
    await root.trigger('touchend')
    await root.trigger('click') // the click the touch produces
    expect(clicks!).toHaveBeenCalledTimes(2)

    now.mockReturnValue(base + 5000)
    await root.trigger('touchstart')
    now.mockReturnValue(base + 5300)
    await root.trigger('touchend')
    expect(clicks!).toHaveBeenCalledTimes(2)
  })

  it('offers nothing to pick for someone who may not edit', async () => {
    const { w, input } = picker({ editable: false })
    expect(input.exists()).toBe(false)
    await w.find('[data-testid=group-avatar-picker]').trigger('click')
    expect(w.find('.fake-cropper').exists()).toBe(false)
  })

  it.each([
    [new File(['x'], 'a.txt', { type: 'text/plain' }), 'group.groupDetail.toast.selectImage'],
    [Object.defineProperty(new File(['x'], 'big.png', { type: 'image/png' }), 'size', { value: 10 * 1024 * 1024 + 1 }), 'group.groupDetail.toast.imageTooLarge'],
  ])('turns away %o before cropping', async (file, text) => {
    const { w, input } = picker()
    await choose(input, file)
    expect(toast.warning).toHaveBeenCalledWith(text)
    expect(w.find('.fake-cropper').exists()).toBe(false)
  })

  it.each([
    ['http://127.0.0.1:4100/objects/image/a.png', ['http://127.0.0.1:4100/objects/image/a.png']],
    ['blob:local', []],
  ])('hands over a cropped picture stored at %s only when it is a web address', async (url, picked) => {
    ;(globalThis as { storedUrl?: string }).storedUrl = url
    URL.createObjectURL = vi.fn(() => 'blob:src')
    URL.revokeObjectURL = vi.fn()
    const { w, input } = picker()
    await choose(input, new File(['x'], 'a.png', { type: 'image/png' }))
    await w.find('.fake-cropper').trigger('click')
    expect((w.emitted('picked') ?? []).map((e) => e[0])).toEqual(picked)
    expect(w.find('.fake-cropper').exists()).toBe(false)
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:src')
  })
})
