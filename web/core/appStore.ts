// Client-wide appearance and reachability: theme mode, text size and family, the locale
// mirror, online / offline / data-saver state. The store is the only writer of
// <html data-theme> after the first paint.
import { defineStore } from 'pinia'
import { isDesktopShell } from '@/platform/host'
import { appEvents } from './events'

export type ThemeMode = 'light' | 'dark' | 'auto' | 'time_range'
export type FontSize = 'small' | 'medium' | 'large' | 'x-large'
export type FontFamily = 'default' | 'pingfang' | 'noto'
export type AppLocale = 'zh-CN' | 'en-US'
export type EffectiveTheme = 'light' | 'dark'

export const THEME_MODES: readonly ThemeMode[] = ['light', 'dark', 'auto', 'time_range']
export const FONT_SIZES: readonly FontSize[] = ['small', 'medium', 'large', 'x-large']
export const FONT_FAMILIES: readonly FontFamily[] = ['default', 'pingfang', 'noto']

export const STATUS_BAR_DARK = '#1C1C1E'
export const STATUS_BAR_LIGHT = '#FFFFFF'
const TIME_RANGE_RECHECK_MS = 60_000

const KEY_THEME = 'app_theme'
const KEY_FONT_SIZE = 'app_font_size'
const KEY_FONT_FAMILY = 'app_font_family'
const KEY_DATA_SAVER = 'app_data_saver_mode'
const KEY_LOCALE = 'velnor_locale'

let timeRangeTimer: ReturnType<typeof setInterval> | null = null
let schemeQuery: MediaQueryList | null = null
let schemeListener: (() => void) | null = null
let onlineListener: (() => void) | null = null
let offlineListener: (() => void) | null = null

function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeKey(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch (err) {
    console.warn('[app] storage write failed', key, err)
  }
}

function prefersDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches
  } catch {
    return false
  }
}

export function isThemeMode(v: unknown): v is ThemeMode {
  return typeof v === 'string' && (THEME_MODES as readonly string[]).includes(v)
}

/** Dark from 18:00 up to (not including) 06:00 local time. */
export function isNightHour(date: Date = new Date()): boolean {
  const h = date.getHours()
  return h >= 18 || h < 6
}

export function resolveEffectiveTheme(mode: ThemeMode, now: Date = new Date()): EffectiveTheme {
  if (mode === 'light' || mode === 'dark') return mode
  if (mode === 'time_range') return isNightHour(now) ? 'dark' : 'light'
  return prefersDark() ? 'dark' : 'light'
}

function setThemeColorMeta(color: string): void {
  let meta = document.querySelector<HTMLMetaElement>('meta[name="theme-color"]')
  if (!meta) {
    meta = document.createElement('meta')
    meta.name = 'theme-color'
    document.head.appendChild(meta)
  }
  meta.content = color
}

function stopTimeRangeTimer(): void {
  if (timeRangeTimer !== null) {
    clearInterval(timeRangeTimer)
    timeRangeTimer = null
  }
}

function initialOnline(): boolean {
  if (isDesktopShell()) return true
  return typeof navigator === 'undefined' ? true : navigator.onLine !== false
}

export const useAppStore = defineStore('app', {
  state: () => ({
    theme: 'auto' as ThemeMode,
    fontSize: 'medium' as FontSize,
    fontFamily: 'default' as FontFamily,
    locale: 'zh-CN' as AppLocale,
    isOnline: initialOnline(),
    isOfflineMode: false,
    isDataSaverMode: false,
  }),
  getters: {
    effectiveTheme(state): EffectiveTheme {
      return resolveEffectiveTheme(state.theme)
    },
  },
  actions: {
    init(): void {
      // 1. reachability
      if (onlineListener) window.removeEventListener('online', onlineListener)
      if (offlineListener) window.removeEventListener('offline', offlineListener)
      onlineListener = () => {
        this.isOnline = true
      }
      offlineListener = () => {
        if (!isDesktopShell()) this.isOnline = false
      }
      window.addEventListener('online', onlineListener)
      window.addEventListener('offline', offlineListener)

      // 2. theme: the single key wins over the restored object
      const storedTheme = readKey(KEY_THEME)
      if (isThemeMode(storedTheme)) this.theme = storedTheme
      this.applyTheme()
      this.restartTimeRangeTimer()

      // 3. text size (the attribute itself is set by the root view)
      const size = readKey(KEY_FONT_SIZE)
      if (size && (FONT_SIZES as readonly string[]).includes(size)) this.fontSize = size as FontSize

      // 4. font family
      const family = readKey(KEY_FONT_FAMILY)
      if (family && (FONT_FAMILIES as readonly string[]).includes(family)) {
        this.fontFamily = family as FontFamily
        document.documentElement.setAttribute('data-font-family', family)
      }

      // 5. locale mirror
      const loc = readKey(KEY_LOCALE)
      if (loc !== null) this.locale = loc === 'en-US' ? 'en-US' : 'zh-CN'

      // 6. data saver
      const saver = readKey(KEY_DATA_SAVER)
      if (saver !== null) this.isDataSaverMode = saver === 'true'

      // 7. a system scheme change matters to the status bar only in "auto"
      if (schemeQuery && schemeListener) schemeQuery.removeEventListener?.('change', schemeListener)
      schemeQuery = null
      schemeListener = null
      if (typeof window.matchMedia === 'function') {
        try {
          schemeQuery = window.matchMedia('(prefers-color-scheme: dark)')
          schemeListener = () => {
            if (this.theme === 'auto') this.applyStatusBarTheme()
          }
          schemeQuery.addEventListener?.('change', schemeListener)
        } catch {
          schemeQuery = null
        }
      }
    },

    /** Writes data-theme for the current mode, then the status bar. */
    applyTheme(): void {
      const root = document.documentElement
      if (this.theme === 'auto') root.removeAttribute('data-theme')
      else root.setAttribute('data-theme', resolveEffectiveTheme(this.theme))
      this.applyStatusBarTheme()
    },

    applyStatusBarTheme(): void {
      const dark = resolveEffectiveTheme(this.theme) === 'dark'
      const color = dark ? STATUS_BAR_DARK : STATUS_BAR_LIGHT
      setThemeColorMeta(color)
      // A mobile host's bridge listens and colours its status bar.
      void appEvents.emit('statusBarTheme', { color, lightIcons: dark })
    },

    restartTimeRangeTimer(): void {
      stopTimeRangeTimer()
      if (this.theme !== 'time_range') return
      timeRangeTimer = setInterval(() => {
        if (this.theme === 'time_range') this.applyTheme()
      }, TIME_RANGE_RECHECK_MS)
    },

    setTheme(mode: ThemeMode): void {
      if (!isThemeMode(mode)) return
      this.theme = mode
      writeKey(KEY_THEME, mode)
      this.applyTheme()
      this.restartTimeRangeTimer()
    },

    setFontSize(size: FontSize): void {
      if (!(FONT_SIZES as readonly string[]).includes(size)) return
      this.fontSize = size
      writeKey(KEY_FONT_SIZE, size)
      document.documentElement.setAttribute('data-font-size', size)
    },

    setFontFamily(family: FontFamily): void {
      if (!(FONT_FAMILIES as readonly string[]).includes(family)) return
      this.fontFamily = family
      writeKey(KEY_FONT_FAMILY, family)
      document.documentElement.setAttribute('data-font-family', family)
    },

    setLocale(locale: AppLocale): void {
      const next: AppLocale = locale === 'en-US' ? 'en-US' : 'zh-CN'
      this.locale = next
      writeKey(KEY_LOCALE, next)
    },

    setOfflineMode(value: boolean): void {
      this.isOfflineMode = value
    },

    setDataSaverMode(value: boolean): void {
      this.isDataSaverMode = value
      writeKey(KEY_DATA_SAVER, value ? 'true' : 'false')
    },

    /** Stops the minute timer and the listeners (page teardown and tests). */
    dispose(): void {
      stopTimeRangeTimer()
      if (onlineListener) window.removeEventListener('online', onlineListener)
      if (offlineListener) window.removeEventListener('offline', offlineListener)
      onlineListener = offlineListener = null
      if (schemeQuery && schemeListener) schemeQuery.removeEventListener?.('change', schemeListener)
      schemeQuery = null
      schemeListener = null
    },
  },
  persist: {
    key: 'app',
    pick: ['locale', 'theme', 'fontSize', 'fontFamily', 'isDataSaverMode'],
  },
})

/** True while the minute re-check of "time_range" is armed (diagnostics and tests). */
export function isTimeRangeTimerActive(): boolean {
  return timeRangeTimer !== null
}
