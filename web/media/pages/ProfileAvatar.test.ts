// The avatar page: files it refuses, and saving a recommended avatar (uploaded when it can be
// fetched, else saved by its address) through the profile update.
import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'

vi.mock('@/core/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))
const user = { id: 'u1', username: 'ming', nickname: '小明', avatar: 'http://h.test/old.png', profile: {} }
const updateProfile = vi.fn(async () => ({ success: true }))
vi.mock('@/account', () => ({ useUserStore: () => ({ user, updateProfile }) }))
const fetched: { file: File | null } = { file: null }
vi.mock('@/messaging', async (orig) => ({
  ...(await orig<object>()),
  recommendedAvatarUrls: () => ['http://stock.test/a.png', 'http://stock.test/b.png'],
  downloadRecommendedAvatar: vi.fn(async () => fetched.file),
}))
const uploads: { file: File; category: string }[] = []
vi.mock('../upload/direct', () => ({
  uploadToS3: vi.fn(async (file: File, category: string) => {
    uploads.push({ file, category })
    return { success: true, url: 'http://h.test/objects/avatar/k.png', data: { url: '/objects/avatar/k.png', objectUrl: 'http://h.test/objects/avatar/k.png' } }
  }),
}))

import { catalogues } from '@/core/i18n'
import { toast } from '@/core/toast'
import ProfileAvatar from './ProfileAvatar.vue'

class LoadingImage {
  onload: (() => void) | null = null
  onerror: (() => void) | null = null
  set src(_: string) {
    queueMicrotask(() => this.onload?.())
  }
}

async function mountPage(query = '') {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { template: '<div />' } }] })
  await router.push(`/profile/avatar${query}`)
  const back = vi.spyOn(router, 'back').mockImplementation(() => undefined)
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(ProfileAvatar, { global: { plugins: [i18n, router] } })
  await flushPromises()
  return { w, back }
}

beforeEach(() => {
  vi.stubGlobal('Image', LoadingImage)
  updateProfile.mockClear()
  uploads.length = 0
  fetched.file = null
  vi.mocked(toast.warning).mockClear()
})

describe('ProfileAvatar', () => {
  it.each([
    [new File(['x'], 'notes.txt', { type: 'text/plain' }), '请选择图片文件'],
    [Object.defineProperty(new File(['x'], 'big.png', { type: 'image/png' }), 'size', { value: 11 * 1024 * 1024 }), '图片不能超过 10MB，当前为 11.0 MB'],
  ])('refuses %s', async (file, text) => {
    const { w } = await mountPage()
    const input = w.find('[data-test=avatar-input]')
    Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
    await input.trigger('change')
    expect(toast.warning).toHaveBeenCalledWith(text)
  })

  it('saves a recommended avatar by its address when it cannot be fetched', async () => {
    const { w, back } = await mountPage()
    expect(w.find('[data-test=avatar-save]').attributes('disabled')).toBeDefined()
    await w.findAll('.avatar-page__grid button')[1].trigger('click')
    await flushPromises()
    await w.find('[data-test=avatar-save]').trigger('click')
    await flushPromises()
    expect(uploads).toEqual([])
    expect(updateProfile).toHaveBeenCalledWith({ avatar: 'http://stock.test/b.png', avatarSource: 'recommended' })
    expect(back).toHaveBeenCalled()
  })

  it('uploads a fetched recommendation as an avatar and saves its stored address', async () => {
    fetched.file = new File(['png'], 'recommended-avatar.png', { type: 'image/png' })
    const { w } = await mountPage('?setup=1')
    expect(w.text()).toContain('设置头像')
    await w.findAll('.avatar-page__grid button')[0].trigger('click')
    await flushPromises()
    await w.find('[data-test=avatar-save]').trigger('click')
    await flushPromises()
    expect(uploads.map((u) => [u.file.name, u.category])).toEqual([['recommended-avatar.png', 'avatar']])
    expect(updateProfile).toHaveBeenCalledWith({ avatar: 'http://h.test/objects/avatar/k.png' })
  })
})
