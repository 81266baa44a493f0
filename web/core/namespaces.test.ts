import { describe, it, expect, beforeEach, vi } from 'vitest'
import { createLocaleLoader, createNamespaceLoader, getLocale, i18n, LOCALE_STORAGE_KEY, rawMessage, registerNamespace, setLocale, t } from './i18n'
import type { NamespaceChunk } from '@/locales'

const chunk = (zh: Record<string, unknown>, en: Record<string, unknown>) => ({ default: { 'zh-CN': zh, 'en-US': en } as NamespaceChunk })

describe('registering a lazily loaded namespace', () => {
  beforeEach(() => setLocale('zh-CN'))

  it('registers both locales with the brand substituted, for t and for raw reads', () => {
    registerNamespace('probeReg', {
      'zh-CN': { title: '欢迎使用__APP_NAME_ZH__', steps: ['打开 __APP_NAME__', '登录'] },
      'en-US': { title: 'Welcome to __APP_NAME_FULL__', steps: ['Open __APP_NAME__', 'Sign in'] },
    })
    expect(t('probeReg.title')).toBe('欢迎使用奥帆')
    expect(rawMessage('probeReg.steps')).toEqual(['打开 Orvane', '登录'])
    setLocale('en-US')
    expect(t('probeReg.title')).toBe('Welcome to Orvane 奥帆')
    expect(rawMessage('probeReg.steps')).toEqual(['Open Orvane', 'Sign in'])
  })

  it('keeps the zh-CN fallback for a key the en-US tree of the namespace lacks', () => {
    registerNamespace('probeFallback', { 'zh-CN': { a: '甲', onlyZh: '仅中文' }, 'en-US': { a: 'A' } })
    setLocale('en-US')
    expect(t('probeFallback.a')).toBe('A')
    expect(t('probeFallback.onlyZh')).toBe('仅中文')
  })
})

describe('namespace loader', () => {
  beforeEach(() => setLocale('zh-CN'))

  it('fetches each namespace once, however many callers wait for it, and ignores names it has no source for', async () => {
    const source = vi.fn(async () => chunk({ x: '一' }, { x: 'one' }))
    const loader = createNamespaceLoader({ probeOnce: source })
    await Promise.all([loader.load(['probeOnce', 'common']), loader.load(['probeOnce']), loader.load(['nowhere'])])
    await loader.load(['probeOnce'])
    expect(source).toHaveBeenCalledTimes(1)
    expect(loader.isLoaded('probeOnce')).toBe(true)
    expect(t('probeOnce.x')).toBe('一')
  })

  it('resolves only once every named namespace is registered', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const loader = createNamespaceLoader({
      probeFast: async () => chunk({ x: '快' }, { x: 'fast' }),
      probeSlow: async () => {
        await gate
        return chunk({ x: '慢' }, { x: 'slow' })
      },
    })
    let done = false
    const loading = loader.load(['probeFast', 'probeSlow']).then(() => (done = true))
    await new Promise((r) => setTimeout(r, 5))
    expect(done).toBe(false)
    expect(t('probeSlow.x')).toBe('probeSlow.x')
    release()
    await loading
    expect([t('probeFast.x'), t('probeSlow.x')]).toEqual(['快', '慢'])
  })

  it('does not reject when a chunk fails, and tries again on the next call', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const source = vi
      .fn<() => Promise<{ default: NamespaceChunk }>>()
      .mockRejectedValueOnce(new Error('chunk failed'))
      .mockResolvedValueOnce(chunk({ x: '好了' }, { x: 'ok' }))
    const loader = createNamespaceLoader({ probeRetry: source })
    await expect(loader.load(['probeRetry'])).resolves.toBeUndefined()
    expect(loader.isLoaded('probeRetry')).toBe(false)
    expect(warn).toHaveBeenCalled()
    await loader.load(['probeRetry'])
    expect(loader.isLoaded('probeRetry')).toBe(true)
    expect(t('probeRetry.x')).toBe('好了')
  })

  it('registers into the shared catalogue instance', async () => {
    const loader = createNamespaceLoader({ probeShared: async () => chunk({ x: '共享' }, { x: 'shared' }) })
    await loader.load(['probeShared'])
    expect(i18n.global.getLocaleMessage('en-US')).toHaveProperty('probeShared.x', 'shared')
    expect(i18n.global.getLocaleMessage('zh-CN')).toHaveProperty('probeShared.x', '共享')
  })
})

describe('start-up texts of a locale the entry does not carry', () => {
  beforeEach(() => setLocale('zh-CN'))

  const gated = () => {
    let release!: () => void
    let fail!: (e: Error) => void
    const gate = new Promise<void>((res, rej) => ((release = res), (fail = rej)))
    const source = vi.fn(async () => {
      await gate
      return { default: { probeStart: { hello: 'Hello from __APP_NAME__' } } }
    })
    return { loader: createLocaleLoader({ 'en-US': source }), source, release: () => release(), fail: (e: Error) => fail(e) }
  }

  it('switches only once the texts are in, stores the choice at once, and fetches them once', async () => {
    const { loader, source, release } = gated()
    expect(loader.isLoaded('zh-CN')).toBe(true)
    setLocale('en-US', loader)
    setLocale('en-US', loader)
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe('en-US')
    await new Promise((r) => setTimeout(r, 5))
    // Still the current locale: switching now would show the fallback's texts in between.
    expect(getLocale()).toBe('zh-CN')
    release()
    await loader.load('en-US')
    await Promise.resolve()
    expect(getLocale()).toBe('en-US')
    expect(t('probeStart.hello')).toBe('Hello from Orvane')
    expect(source).toHaveBeenCalledTimes(1)
  })

  it('a switch back made while the texts are on the way wins', async () => {
    const { loader, release } = gated()
    setLocale('en-US', loader)
    setLocale('zh-CN', loader)
    release()
    await loader.load('en-US')
    await Promise.resolve()
    expect(getLocale()).toBe('zh-CN')
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe('zh-CN')
  })

  it('a failed load still switches (the fallback stands in) and is fetched again next time', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { loader, source, fail } = gated()
    setLocale('en-US', loader)
    fail(new Error('offline'))
    await loader.load('en-US')
    await Promise.resolve()
    expect(getLocale()).toBe('en-US')
    expect(loader.isLoaded('en-US')).toBe(false)
    expect(warn).toHaveBeenCalled()
    source.mockResolvedValueOnce({ default: { probeStart: { hello: 'again' } } })
    await loader.load('en-US')
    expect(loader.isLoaded('en-US')).toBe(true)
    expect(source).toHaveBeenCalledTimes(2)
  })
})
