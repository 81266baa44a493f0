import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { adjustPercent, customPalette, paletteProperties, parseHex, resolvePreset } from './palette'
import { initTheme, reportAppliedMode, resetThemeForTests, setModeSink, setThemeConfig, THEME_KEY, THEME_NAME_KEY, useTheme } from './themeModule'

describe('palette rules', () => {
  it.each([
    ['light', 'green', 'green'],
    ['dark', 'green', 'dark'],
    ['dark', 'blue', 'darkBlue'],
    ['dark', 'purple', 'darkPurple'],
    ['light', 'nope', 'default'],
  ] as const)('%s + %s resolves to %s', (mode, name, want) => {
    expect(resolvePreset(mode, name).name).toBe(want)
  })

  it('brightens and darkens by 20 percent per channel, clamped', () => {
    expect(customPalette({ primary: '#007AFF', secondary: '#111111', success: '#0f0', warning: '#ff0', error: '#f00' })).toMatchObject({
      primaryLight: '#33ADFF',
      primaryDark: '#0047CC',
      info: '#111111',
    })
    expect([adjustPercent('#FFFFFF', 20), adjustPercent('#FFFFFF', -20)]).toEqual(['#FFFFFF', '#CCCCCC'])
  })

  it('reads short and broken colours', () => {
    expect(parseHex('#abc')).toEqual({ r: 0xaa, g: 0xbb, b: 0xcc })
    expect(parseHex('blue')).toEqual({ r: 0, g: 122, b: 255 })
  })

  it('writes the alpha values and shifted shades by mode', () => {
    const colors = resolvePreset('light', 'default').colors
    const light = paletteProperties(colors, 'light')
    const dark = paletteProperties(colors, 'dark')
    expect(light['--color-primary-rgb']).toBe('0, 122, 255')
    expect(light['--input-focus-shadow']).toBe('0 0 0 3px rgba(0, 122, 255, 0.15)')
    expect(dark['--input-focus-shadow']).toBe('0 0 0 3px rgba(0, 122, 255, 0.25)')
    expect(light['--primary-400']).toBe('#42B0E2') // #5AC8FA − 24
    expect(light['--primary-900']).toBe('#0029AD') // #0051D5 − 40
    expect(dark['--primary-900']).toBe('#72E0FF') // #5AC8FA + 24, clamped
  })
})

describe('theme module', () => {
  beforeEach(() => {
    localStorage.clear()
    resetThemeForTests()
    document.documentElement.removeAttribute('style')
  })
  afterEach(() => resetThemeForTests())

  it('ignores a stored "time_range" and unknown names, and restores a known palette', async () => {
    localStorage.setItem(THEME_KEY, 'time_range')
    localStorage.setItem(THEME_NAME_KEY, 'purple')
    initTheme()
    const t = useTheme()
    expect(t.theme.value).toBe('auto')
    expect(t.themeName.value).toBe('purple')
    reportAppliedMode('light')
    await nextTick()
    expect(document.documentElement.style.getPropertyValue('--color-primary')).toBe('#AF52DE')
    expect(document.getElementById('theme-transition-styles')).not.toBeNull()
  })

  it('hands mode changes to the app store, stores both keys, and never writes data-theme', async () => {
    const sent: string[] = []
    setModeSink((m) => sent.push(m))
    initTheme()
    document.documentElement.removeAttribute('data-theme')
    setThemeConfig('dark', 'green')
    reportAppliedMode('dark') // what the app store reports back
    await nextTick()
    expect(sent).toEqual(['dark'])
    expect([localStorage.getItem(THEME_KEY), localStorage.getItem(THEME_NAME_KEY)]).toEqual(['dark', 'green'])
    expect(useTheme().themeConfig.value.name).toBe('dark')
    expect(document.documentElement.style.getPropertyValue('--color-primary')).toBe('#0A84FF')
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false)
  })

  it('refuses unknown modes and preset names', () => {
    initTheme()
    setThemeConfig('time_range' as never, 'neon')
    expect([useTheme().theme.value, useTheme().themeName.value]).toEqual(['auto', 'default'])
    expect(localStorage.getItem(THEME_KEY)).toBeNull()
  })
})
