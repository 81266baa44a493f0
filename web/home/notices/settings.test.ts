import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { setLocale, t } from '@/core/i18n'
import { dndSubtitle, formFromStored, sectionToSave } from './settings'

beforeAll(() => void setLocale('zh-CN'))
afterEach(() => vi.useRealTimers())

describe('do-not-disturb subtitle', () => {
  it.each([
    ['off', false, '22:00', '08:00', '2026-06-01T23:00:00', '未开启'],
    ['inside an overnight window', true, '22:00', '08:00', '2026-06-01T23:00:00', '免打扰生效中（22:00 - 08:00）'],
    ['after midnight inside it', true, '22:00', '08:00', '2026-06-01T07:59:00', '免打扰生效中（22:00 - 08:00）'],
    ['at its end', true, '22:00', '08:00', '2026-06-01T08:00:00', '每天 22:00 - 08:00 生效'],
    ['midday outside it', true, '22:00', '08:00', '2026-06-01T12:00:00', '每天 22:00 - 08:00 生效'],
    ['a same-day window', true, '12:30', '14:00', '2026-06-01T13:00:00', '免打扰生效中（12:30 - 14:00）'],
    ['equal bounds are empty', true, '09:00', '09:00', '2026-06-01T09:00:00', '每天 09:00 - 09:00 生效'],
  ])('%s', (_, on, start, end, now, expected) => {
    vi.useFakeTimers({ now: new Date(now) })
    expect(dndSubtitle({ doNotDisturb: on, doNotDisturbStart: start, doNotDisturbEnd: end }, new Date(), t)).toBe(expected)
  })
})

describe('the form', () => {
  it('starts from the defaults, overlays the stored section and keeps fields the page does not show', () => {
    const form = formFromStored({ sound: false, desktop: false, email: true, doNotDisturbStart: '', doNotDisturbEnd: '7:05' })
    expect(form).toMatchObject({ sound: false, desktop: false, email: true, messageNotification: true, onlyMentioned: false, doNotDisturbStart: '22:00' })
    expect(sectionToSave({ ...form, onlyMentioned: true })).toMatchObject({ desktop: false, email: true, onlyMentioned: true, doNotDisturbStart: '22:00', doNotDisturbEnd: '07:05' })
  })
})
