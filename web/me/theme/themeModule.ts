// The theme module: a mode and a palette name kept under their own two keys, the palette written
// as custom properties of the root element. The app store alone writes `data-theme`; mode
// changes are handed to it (`setModeSink`), and the mode it applies drives the palette.
import { computed, ref, watch } from 'vue'
import {
  DARK_PRESETS,
  isModuleMode,
  isPresetName,
  LIGHT_PRESETS,
  paletteProperties,
  resolvePreset,
  type PaletteColors,
  type PaletteMode,
  type ThemeModuleMode,
} from './palette'

export const THEME_KEY = 'velnor-theme'
export const THEME_NAME_KEY = 'velnor-theme-name'
const TRANSITION_STYLE_ID = 'theme-transition-styles'
const TRANSITION_MS = 300

const theme = ref<ThemeModuleMode>('auto')
const themeName = ref('default')
const systemTheme = ref<PaletteMode>('light')
/** The mode the app store applies ("system" while it follows the system), when it reports one. */
const hostApplied = ref<PaletteMode | 'system' | null>(null)
let modeSink: ((mode: ThemeModuleMode) => void) | null = null
let started = false
let stopWatch: (() => void) | null = null

const appliedTheme = computed<PaletteMode>(() => {
  const host = hostApplied.value ?? (theme.value === 'auto' ? 'system' : theme.value)
  return host === 'system' ? systemTheme.value : host
})
const themeConfig = computed(() => resolvePreset(appliedTheme.value, themeName.value))

function read(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}
function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch (e) {
    console.warn('[theme] not stored:', e)
  }
}

/** Writes a palette's properties on the root element. */
export function applyPalette(colors: PaletteColors, mode: PaletteMode, root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(paletteProperties(colors, mode))) root.style.setProperty(name, value)
}

function installTransitionStyle(): void {
  if (typeof document === 'undefined' || document.getElementById(TRANSITION_STYLE_ID)) return
  const style = document.createElement('style')
  style.id = TRANSITION_STYLE_ID
  style.textContent =
    '.theme-transition, .theme-transition * { transition: all 300ms cubic-bezier(0.4, 0, 0.2, 1) !important; }'
  document.head.appendChild(style)
}

function withTransition(change: () => void): void {
  const root = document.documentElement
  root.classList.add('theme-transition')
  change()
  setTimeout(() => root.classList.remove('theme-transition'), TRANSITION_MS)
}

/** Where mode changes go (the app store); set once by the feature's start-up. */
export function setModeSink(sink: ((mode: ThemeModuleMode) => void) | null): void {
  modeSink = sink
}

/** The mode the app store applies; null hands the decision back to the module's own mode. */
export function reportAppliedMode(mode: PaletteMode | 'system' | null): void {
  hostApplied.value = mode
}

/** Installs the transition style, restores the two keys, follows the system and applies the palette. */
export function initTheme(): void {
  installTransitionStyle()
  const mode = read(THEME_KEY)
  if (isModuleMode(mode)) theme.value = mode
  const name = read(THEME_NAME_KEY)
  if (isPresetName(name)) themeName.value = name
  if (started) return
  started = true
  try {
    const mq = window.matchMedia('(prefers-color-scheme: dark)')
    systemTheme.value = mq.matches ? 'dark' : 'light'
    mq.addEventListener?.('change', (e) => (systemTheme.value = e.matches ? 'dark' : 'light'))
  } catch {
    systemTheme.value = 'light'
  }
  stopWatch = watch(themeConfig, (p) => applyPalette(p.colors, appliedTheme.value), { immediate: true })
}

export function setThemeConfig(mode: ThemeModuleMode | null, name: string | null): void {
  withTransition(() => {
    if (mode && isModuleMode(mode)) {
      theme.value = mode
      write(THEME_KEY, mode)
      modeSink?.(mode)
    }
    if (name && isPresetName(name)) {
      themeName.value = name
      write(THEME_NAME_KEY, name)
    }
  })
}

export const setTheme = (mode: ThemeModuleMode) => setThemeConfig(mode, null)
export const setThemeName = (name: string) => setThemeConfig(null, name)

export function toggleTheme(): void {
  setTheme(theme.value === 'light' ? 'dark' : theme.value === 'dark' ? 'auto' : 'light')
}

export function toggleLightDark(): void {
  setTheme(appliedTheme.value === 'light' ? 'dark' : 'light')
}

export const themeOptions = [
  { value: 'light' as const, label: '浅色模式', icon: '☀️' },
  { value: 'dark' as const, label: '深色模式', icon: '🌙' },
  { value: 'auto' as const, label: '跟随系统', icon: '🔄' },
]

export const themeUtils = {
  getCSSVar: (name: string) => getComputedStyle(document.documentElement).getPropertyValue(name).trim(),
  setCSSVar: (name: string, value: string) => document.documentElement.style.setProperty(name, value),
  isDarkTheme: () => document.documentElement.getAttribute('data-theme') === 'dark',
  getThemeColor: (light: string, dark: string) => (appliedTheme.value === 'dark' ? dark : light),
}

export function useTheme() {
  if (!started) initTheme()
  const themeInfo = computed(() => ({
    current: theme.value,
    applied: appliedTheme.value,
    system: systemTheme.value,
    themeName: themeName.value,
    themeConfig: themeConfig.value,
    isDark: appliedTheme.value === 'dark',
    isLight: appliedTheme.value === 'light',
    isAuto: theme.value === 'auto',
  }))
  return {
    theme,
    themeName,
    appliedTheme,
    systemTheme,
    themeConfig,
    themeInfo,
    themeOptions,
    themeColorOptions: LIGHT_PRESETS,
    availableThemes: { light: LIGHT_PRESETS, dark: DARK_PRESETS },
    initTheme,
    setTheme,
    setThemeName,
    setThemeConfig,
    toggleTheme,
    toggleLightDark,
    themeUtils,
  }
}

/** Forgets the module's state, for tests. */
export function resetThemeForTests(): void {
  stopWatch?.()
  stopWatch = null
  started = false
  theme.value = 'auto'
  themeName.value = 'default'
  hostApplied.value = null
  modeSink = null
}
