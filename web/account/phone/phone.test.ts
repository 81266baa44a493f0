import { describe, expect, it } from 'vitest'
import { catalogues } from '@/core/i18n'
import { formatPhoneWithAreaCode, getAreaCodes, parsePhoneWithAreaCode } from './areaCodes'
import { countries, getCountryByCode, getCountryByName, getCountryOptions } from './countries'
import { comparablePhone, maskPhoneDigits, maskPhoneShort, phoneIssue, readPhoneValue } from './phoneRules'

describe('dialling codes', () => {
  it('205 codes, ascending by number, no duplicates, each with a name in both catalogues', () => {
    const codes = getAreaCodes()
    expect(codes).toHaveLength(205)
    const numbers = codes.map((c) => Number(c.value))
    expect(numbers).toEqual([...numbers].sort((a, b) => a - b))
    expect(new Set(numbers).size).toBe(205)
    for (const locale of ['zh-CN', 'en-US'] as const) {
      const names = (catalogues[locale] as { common: { phoneInput: { areaCodes: Record<string, string> } } }).common.phoneInput.areaCodes
      expect(codes.filter((c) => !names[c.value]).map((c) => c.value)).toEqual([])
    }
  })

  it.each([
    ['1', '+1 美国/加拿大'],
    ['7', '+7 俄罗斯/哈萨克斯坦'],
    ['86', '+86 中国'],
    ['66', '+66 泰国'],
    ['998', '+998 乌兹别克斯坦'],
  ])('code %s is labelled %j', (code, label) => {
    expect(getAreaCodes().find((c) => c.value === code)?.label).toBe(label)
  })

  it('hands out copies', () => {
    getAreaCodes()[0].label = 'changed'
    expect(getAreaCodes()[0].label).toBe('+1 美国/加拿大')
  })

  it.each([
    ['86 13812345678', { areaCode: '86', phoneNumber: '13812345678' }],
    ['  66   812345678 ', { areaCode: '66', phoneNumber: '812345678' }],
    ['8613812345678', null],
    ['86 138 1234 5678', null],
    ['', null],
  ])('parse %j', (text, parts) => {
    expect(parsePhoneWithAreaCode(text)).toEqual(parts)
  })

  it.each([
    ['86', '13812345678', '86 13812345678'],
    ['86', '', ''],
    ['', '13812345678', ''],
  ])('format %j %j → %j', (code, number, value) => {
    expect(formatPhoneWithAreaCode(code, number)).toBe(value)
  })
})

describe('reading a stored phone value', () => {
  it.each([
    ['', '86', ''],
    ['86 13812345678', '86', '13812345678'],
    ['+44 7911123456', '44', '7911123456'],
    // 13 digits, 86 followed by an 11-digit mobile number
    ['8613812345678', '86', '13812345678'],
    // a bare Chinese mobile number
    ['13812345678', '86', '13812345678'],
    ['+44-7911-123456', '44', '7911123456'],
    // three-digit codes are tried before two and one
    ['85291234567', '852', '91234567'],
    ['66812345678', '66', '812345678'],
    // a code must leave at least 4 digits
    ['12345', '1', '2345'],
    ['999', '86', '999'],
  ])('%j → +%s %s', (value, code, number) => {
    expect(readPhoneValue(value)).toEqual({ areaCode: code, phoneNumber: number })
  })
})

describe('phone number checks', () => {
  it.each([
    ['86', '', ''],
    ['86', '---', 'common.phoneInput.empty'],
    ['44', '123', 'common.phoneInput.minLength'],
    ['44', '1234567890123456', 'common.phoneInput.maxLength'],
    ['86', '13812345678', ''],
    ['86', '1381234567', 'common.phoneInput.cnFormat'],
    ['86', '23812345678', 'common.phoneInput.cnFormat'],
    ['86', '12812345678', 'common.phoneInput.cnInvalid'],
    ['86', '19912345678', ''],
    ['66', '812345678', ''],
    ['66', '81234567', ''],
    // 9 digits starting with 0: 8 after the trunk prefix
    ['66', '081234567', ''],
    ['66', '0812345678', ''],
    ['66', '1234567', 'common.phoneInput.thFormat'],
    ['66', '1234567890', 'common.phoneInput.thFormat'],
    ['44', '7911123456', ''],
  ])('+%s %j → %j', (code, number, key) => {
    expect(phoneIssue(code, number)).toBe(key)
  })

  it.each([
    [' 86 138 1234 5678', '8613812345678'],
    ['+86 13812345678', '8613812345678'],
  ])('compared as %j → %j', (value, digits) => {
    expect(comparablePhone(value)).toBe(digits)
  })

  it.each([
    ['86 13812345678', '861****5678'],
    ['12345', '***'],
  ])('short mask %j → %j', (value, masked) => {
    expect(maskPhoneShort(value)).toBe(masked)
  })

  it.each([
    ['86 13812345678', '138****5678'],
    ['8613812345678', '138****5678'],
    ['812345678', '812345678'],
  ])('digit mask %j → %j', (value, masked) => {
    expect(maskPhoneDigits(value)).toBe(masked)
  })
})

describe('countries', () => {
  it('92 entries in their fixed order with unique codes', () => {
    expect(countries).toHaveLength(92)
    expect(countries.slice(0, 5).map((c) => c.code)).toEqual(['CN', 'US', 'JP', 'KR', 'GB'])
    expect(countries[countries.length - 1].code).toBe('BZ')
    expect(new Set(countries.map((c) => c.code)).size).toBe(92)
  })

  it('finds by code and by either name', () => {
    expect(getCountryByCode('th')?.name).toBe('泰国')
    expect(getCountryByName('泰国')?.code).toBe('TH')
    expect(getCountryByName('thailand')?.code).toBe('TH')
    expect(getCountryByName('Atlantis')).toBeUndefined()
  })

  it.each([
    ['zh-CN', '中国'],
    ['', '中国'],
    [undefined, '中国'],
    ['en-US', 'China'],
  ])('options for %j label CN as %j', (locale, label) => {
    const options = getCountryOptions(locale)
    expect(options).toHaveLength(92)
    expect(options[0]).toEqual({ value: 'CN', label })
  })
})
