import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createApp } from 'vue'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'
import { appEvents } from './events'
import {
  isTimeRangeTimerActive,
  resolveEffectiveTheme,
  useAppStore,
  type ThemeMode,
} from './appStore'

const root = document.documentElement
const themeAttr = () => root.getAttribute('data-theme')
const metaColor = () => document.querySelector<HTMLMetaElement>('meta[name="theme-color"]')?.content

let systemDark = false
function installMatchMedia() {
  window.matchMedia = ((query: string) => ({
    matches: query.includes('dark') ? systemDark : false,
    media: query,
    onchange: null,
    addEventListener: () => {},
    removeEventListener: () => {},
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia
}

function freshStore() {
  const pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  // The plug-in hydrates only for stores created under an installed pinia.
  createApp({}).use(pinia)
  setActivePinia(pinia)
  return useAppStore()
}

beforeEach(() => {
  localStorage.clear()
  root.removeAttribute('data-theme')
  root.removeAttribute('data-font-family')
  root.removeAttribute('data-font-size')
  document.querySelectorAll('meta[name="theme-color"]').forEach((m) => m.remove())
  systemDark = false
  installMatchMedia()
  delete (window as { __VELNOR_SHELL__?: unknown }).__VELNOR_SHELL__
})

afterEach(() => {
  useAppStore().dispose()
  vi.useRealTimers()
})

describe('theme modes', () => {
  const at = (h: number, m: number) => new Date(2025, 5, 10, h, m, 0)
  it.each<[ThemeMode, boolean, Date, string | null, 'light' | 'dark']>([
    ['light', true, at(12, 0), 'light', 'light'],
    ['dark', false, at(12, 0), 'dark', 'dark'],
    ['auto', false, at(23, 0), null, 'light'],
    ['auto', true, at(12, 0), null, 'dark'],
    ['time_range', false, at(17, 59), 'light', 'light'],
    ['time_range', false, at(18, 0), 'dark', 'dark'],
    ['time_range', false, at(5, 59), 'dark', 'dark'],
    ['time_range', true, at(6, 0), 'light', 'light'],
  ])('%s (system dark %s) at %s → data-theme %s, effective %s', (mode, dark, now, attr, effective) => {
    vi.useFakeTimers()
    vi.setSystemTime(now)
    systemDark = dark
    const store = freshStore()
    store.setTheme(mode)
    expect(themeAttr()).toBe(attr)
    expect(resolveEffectiveTheme(mode)).toBe(effective)
    expect(metaColor()).toBe(effective === 'dark' ? '#1C1C1E' : '#FFFFFF')
    expect(localStorage.getItem('app_theme')).toBe(mode)
  })

  it('re-applies "time_range" every minute and crosses 18:00 within a minute', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2025, 5, 10, 17, 59, 30))
    const statusBar: unknown[] = []
    const off = appEvents.on('statusBarTheme', (e) => {
      statusBar.push(e)
    })
    const store = freshStore()
    store.setTheme('time_range')
    expect(themeAttr()).toBe('light')
    vi.advanceTimersByTime(60_000)
    expect(themeAttr()).toBe('dark')
    off()
    expect(statusBar.at(-1)).toEqual({ color: '#1C1C1E', lightIcons: true })
  })

  it('stops the minute timer when leaving "time_range" and starts it again on return', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2025, 5, 10, 17, 59, 30))
    const store = freshStore()
    store.setTheme('time_range')
    expect(isTimeRangeTimerActive()).toBe(true)
    store.setTheme('light')
    expect(isTimeRangeTimerActive()).toBe(false)
    vi.advanceTimersByTime(120_000)
    expect(themeAttr()).toBe('light')
    store.setTheme('time_range')
    expect(isTimeRangeTimerActive()).toBe(true)
    expect(themeAttr()).toBe('dark')
  })

  it('an invalid stored mode leaves "auto" and no data-theme', () => {
    localStorage.setItem('app_theme', 'blue')
    const store = freshStore()
    store.init()
    expect(store.theme).toBe('auto')
    expect(themeAttr()).toBeNull()
    expect(metaColor()).toBe('#FFFFFF')
  })

  it('creates the theme-color meta only once', () => {
    const store = freshStore()
    store.setTheme('dark')
    store.setTheme('light')
    expect(document.querySelectorAll('meta[name="theme-color"]')).toHaveLength(1)
  })
})

describe('persistence', () => {
  it('restores the persisted object and lets the single keys win at init', () => {
    localStorage.setItem(
      'app',
      JSON.stringify({ theme: 'dark', fontSize: 'large', fontFamily: 'noto', locale: 'en-US', isDataSaverMode: true }),
    )
    localStorage.setItem('app_theme', 'light')
    localStorage.setItem('app_font_family', 'pingfang')
    localStorage.setItem('app_data_saver_mode', 'false')
    localStorage.setItem('velnor_locale', 'fr-FR')
    const store = freshStore()
    expect(store.theme).toBe('dark')
    expect(store.fontSize).toBe('large')
    store.init()
    expect(store.theme).toBe('light')
    expect(themeAttr()).toBe('light')
    expect(store.fontSize).toBe('large') // no single key: the restored value stays
    expect(store.fontFamily).toBe('pingfang')
    expect(root.getAttribute('data-font-family')).toBe('pingfang')
    expect(store.isDataSaverMode).toBe(false)
    expect(store.locale).toBe('zh-CN')
  })

  it('writes the five fields under "app" and the single keys beside it', async () => {
    const store = freshStore()
    store.setTheme('time_range')
    store.setFontSize('x-large')
    store.setFontFamily('noto')
    store.setDataSaverMode(true)
    store.setLocale('en-US')
    store.setOfflineMode(true)
    await Promise.resolve()
    const saved = JSON.parse(localStorage.getItem('app') ?? '{}')
    expect(saved).toEqual({ theme: 'time_range', fontSize: 'x-large', fontFamily: 'noto', locale: 'en-US', isDataSaverMode: true })
    expect(localStorage.getItem('app_font_size')).toBe('x-large')
    expect(localStorage.getItem('app_font_family')).toBe('noto')
    expect(localStorage.getItem('app_data_saver_mode')).toBe('true')
    expect(localStorage.getItem('velnor_locale')).toBe('en-US')
    expect(root.getAttribute('data-font-size')).toBe('x-large')
    expect(root.getAttribute('data-font-family')).toBe('noto')
  })
})

describe('reachability', () => {
  it('follows online and offline events in a browser', () => {
    const store = freshStore()
    store.init()
    window.dispatchEvent(new Event('offline'))
    expect(store.isOnline).toBe(false)
    window.dispatchEvent(new Event('online'))
    expect(store.isOnline).toBe(true)
  })

  it('stays online inside a shell', () => {
    ;(window as { __VELNOR_SHELL__?: unknown }).__VELNOR_SHELL__ = { invoke: async () => null }
    const store = freshStore()
    store.init()
    window.dispatchEvent(new Event('offline'))
    expect(store.isOnline).toBe(true)
  })
})
