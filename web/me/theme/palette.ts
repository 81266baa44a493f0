// Colour palettes of the theme page: the presets, how a mode and a name resolve to one, and the
// custom properties a palette writes. Pure, so every rule is tested without a document.

export type PaletteMode = 'light' | 'dark'
export type ThemeModuleMode = 'light' | 'dark' | 'auto'

export interface PaletteColors {
  primary: string
  primaryLight: string
  primaryDark: string
  success: string
  warning: string
  error: string
  info: string
}

export interface ThemePreset {
  name: string
  label: string
  colors: PaletteColors
  mode: PaletteMode
}

const preset = (name: string, label: string, mode: PaletteMode, c: string): ThemePreset => {
  const [primary, primaryLight, primaryDark, success, warning, error, info] = c.split(' ')
  return { name, label, mode, colors: { primary, primaryLight, primaryDark, success, warning, error, info } }
}

export const LIGHT_PRESETS: readonly ThemePreset[] = [
  preset('default', '默认主题', 'light', '#007AFF #5AC8FA #0051D5 #34C759 #FF9500 #FF3B30 #5AC8FA'),
  preset('blue', '蓝色主题', 'light', '#0A84FF #64D2FF #0066CC #34C759 #FF9500 #FF3B30 #64D2FF'),
  preset('purple', '紫色主题', 'light', '#AF52DE #DA8FFF #8944AB #34C759 #FF9500 #FF3B30 #BF5AF2'),
  preset('green', '绿色主题', 'light', '#34C759 #30D158 #248A3D #34C759 #FF9500 #FF3B30 #30D158'),
  preset('orange', '橙色主题', 'light', '#FF9500 #FFB340 #CC6D00 #34C759 #FF9500 #FF3B30 #FFB340'),
  preset('red', '红色主题', 'light', '#FF3B30 #FF6961 #D70015 #34C759 #FF9500 #FF453A #FF6961'),
]

export const DARK_PRESETS: readonly ThemePreset[] = [
  preset('dark', '深色主题', 'dark', '#0A84FF #64D2FF #0066CC #30D158 #FF9F0A #FF453A #64D2FF'),
  preset('darkBlue', '深蓝主题', 'dark', '#5AC8FA #7FDBFF #0A84FF #30D158 #FF9F0A #FF453A #7FDBFF'),
  preset('darkPurple', '深紫主题', 'dark', '#BF5AF2 #DA8FFF #AF52DE #30D158 #FF9F0A #FF453A #DA8FFF'),
]

const ALL = [...LIGHT_PRESETS, ...DARK_PRESETS]

export function isPresetName(v: unknown): v is string {
  return typeof v === 'string' && ALL.some((p) => p.name === v)
}

export function isModuleMode(v: unknown): v is ThemeModuleMode {
  return v === 'light' || v === 'dark' || v === 'auto'
}

/** The preset for a name in the applied mode: dark modes look up "dark<Name>", else `dark`. */
export function resolvePreset(applied: PaletteMode, name: string): ThemePreset {
  if (applied === 'light') return LIGHT_PRESETS.find((p) => p.name === name) ?? LIGHT_PRESETS[0]
  const darkName = `dark${name.charAt(0).toUpperCase()}${name.slice(1)}`
  return DARK_PRESETS.find((p) => p.name === darkName) ?? DARK_PRESETS[0]
}

export interface Rgb {
  r: number
  g: number
  b: number
}

/** Six hex digits after an optional "#" (three are doubled); anything else is 0, 122, 255. */
export function parseHex(color: string): Rgb {
  let h = String(color ?? '').trim().replace(/^#/, '')
  if (/^[0-9a-f]{3}$/i.test(h)) h = h.replace(/./g, (c) => c + c)
  if (!/^[0-9a-f]{6}$/i.test(h)) return { r: 0, g: 122, b: 255 }
  return { r: parseInt(h.slice(0, 2), 16), g: parseInt(h.slice(2, 4), 16), b: parseInt(h.slice(4, 6), 16) }
}

const clamp = (n: number) => Math.min(255, Math.max(0, Math.round(n)))
const hex = ({ r, g, b }: Rgb) => `#${[r, g, b].map((n) => clamp(n).toString(16).padStart(2, '0')).join('')}`.toUpperCase()

/** Adds `amount` to each channel, rounded and clamped. */
export function shiftColor(color: string, amount: number): string {
  const c = parseHex(color)
  return hex({ r: c.r + amount, g: c.g + amount, b: c.b + amount })
}

/** Brightens (positive) or darkens (negative) by p percent: 2.55 × p per channel. */
export function adjustPercent(color: string, percent: number): string {
  return shiftColor(color, Math.round(2.55 * percent))
}

const rgbText = (color: string) => {
  const c = parseHex(color)
  return `${c.r}, ${c.g}, ${c.b}`
}
const rgba = (color: string, a: number) => `rgba(${rgbText(color)}, ${a})`

/** Every custom property a palette sets on the root element. */
export function paletteProperties(colors: PaletteColors, mode: PaletteMode): Record<string, string> {
  const dark = mode === 'dark'
  return {
    '--color-primary': colors.primary,
    '--color-primary-light': colors.primaryLight,
    '--color-primary-dark': colors.primaryDark,
    '--color-success': colors.success,
    '--color-warning': colors.warning,
    '--color-danger': colors.error,
    '--color-info': colors.info,
    '--primary-color': colors.primary,
    '--primary-light': colors.primaryLight,
    '--primary-dark': colors.primaryDark,
    '--success-color': colors.success,
    '--warning-color': colors.warning,
    '--error-color': colors.error,
    '--info-color': colors.info,
    '--color-primary-rgb': rgbText(colors.primary),
    '--color-danger-rgb': rgbText(colors.error),
    '--input-focus-shadow': `0 0 0 3px ${rgba(colors.primary, dark ? 0.25 : 0.15)}`,
    '--input-error-focus-shadow': `0 0 0 3px ${rgba(colors.error, dark ? 0.3 : 0.18)}`,
    '--border-primary': rgba(colors.primary, dark ? 0.35 : 0.28),
    '--primary-50': rgba(colors.primary, dark ? 0.14 : 0.1),
    '--primary-300': colors.primaryLight,
    '--primary-400': shiftColor(colors.primaryLight, -24),
    '--primary-500': colors.primary,
    '--primary-600': colors.primaryDark,
    '--primary-900': dark ? shiftColor(colors.primaryLight, 24) : shiftColor(colors.primaryDark, -40),
  }
}

export interface CustomColors {
  primary: string
  secondary: string
  success: string
  warning: string
  error: string
}

/** The palette "应用自定义主题" builds from the form. */
export function customPalette(form: CustomColors): PaletteColors {
  return {
    primary: form.primary,
    primaryLight: adjustPercent(form.primary, 20),
    primaryDark: adjustPercent(form.primary, -20),
    success: form.success,
    warning: form.warning,
    error: form.error,
    info: form.secondary,
  }
}
