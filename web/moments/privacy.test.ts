import { describe, expect, it } from 'vitest'
import {
  MOMENTS_PRIVACY_DEFAULTS,
  momentsPrivacyToSave,
  readMomentsPrivacy,
  shownVisibility,
  visibilityOptionDisabled,
  withShowTo,
  type MomentsVisibility,
} from './privacy'

const OPTIONS: MomentsVisibility[] = ['all', 'friends', 'partial', 'private']

describe('moments privacy rules', () => {
  it('reads a stored section over the defaults with ids as strings', () => {
    expect(readMomentsPrivacy({ hideFromUserIds: [7, 'a', null], timeRange: 'one-month' })).toEqual({
      ...MOMENTS_PRIVACY_DEFAULTS,
      hideFromUserIds: ['7', 'a'],
      timeRange: 'one-month',
    })
    expect(readMomentsPrivacy(null)).toEqual(MOMENTS_PRIVACY_DEFAULTS)
  })

  it('with nobody in "show to", partial is the one closed option', () => {
    const s = readMomentsPrivacy({ visibility: 'friends' })
    expect(OPTIONS.filter((o) => visibilityOptionDisabled(o, s))).toEqual(['partial'])
    expect(shownVisibility(s)).toBe('friends')
  })

  it('choosing people for "show to" makes it partial and closes every other option', () => {
    const s = withShowTo(readMomentsPrivacy({ visibility: 'all' }), ['u1', 'u2'])
    expect(s.visibility).toBe('partial')
    expect(OPTIONS.filter((o) => visibilityOptionDisabled(o, s))).toEqual(['all', 'friends', 'private'])
    expect(momentsPrivacyToSave({ ...s, visibility: 'all' }).visibility).toBe('partial')
  })

  it('confirming "show to" with nobody selected falls back to friends', () => {
    const s = withShowTo(readMomentsPrivacy({ showToUserIds: ['u1'], visibility: 'partial' }), [])
    expect(s).toMatchObject({ visibility: 'friends', showToUserIds: [] })
    expect(shownVisibility(s)).toBe('friends')
  })
})
