import { describe, expect, it } from 'vitest'
import zh from '@/locales/zh-CN/settings.json'
import { keywordCatalogueName, searchSettings, SETTINGS_INDEX, splitKeywords, type ResolvedEntry } from './settingsIndex'

const resolved: ResolvedEntry[] = SETTINGS_INDEX.map((e) => {
  const name = keywordCatalogueName(e.key)
  return {
    ...e,
    labelText: e.label,
    descText: e.desc ?? '',
    words: name ? splitKeywords((zh.searchKeywords as Record<string, string>)[name]) : [...(e.keywords ?? [])],
  }
})

describe('settings index', () => {
  it('holds every listed entry once, with the sign-out action', () => {
    const keys = SETTINGS_INDEX.map((e) => e.key)
    expect(new Set(keys).size).toBe(keys.length)
    expect(SETTINGS_INDEX.filter((e) => e.path).length).toBe(71)
    expect(SETTINGS_INDEX.find((e) => e.key === 'logout')).toMatchObject({ action: 'logout' })
  })

  it.each([
    ['GMT', ['language-timezone']],
    ['  gmt ', ['language-timezone']],
    ['   ', []],
    ['threshold', ['storage-capacity-threshold']],
  ])('query %j finds %j', (q, want) => {
    expect(searchSettings(resolved, q).map((e) => e.key)).toEqual(want)
  })

  it('reads catalogue keywords raw, split at "|"', () => {
    const hits = searchSettings(resolved, '登录保护').map((e) => e.key)
    expect(hits).toContain('security')
    expect(splitKeywords(' a | b ||c')).toEqual(['a', 'b', 'c'])
  })
})
