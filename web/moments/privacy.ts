// The moments section of the settings: its defaults and the rules of the privacy page.
export type MomentsVisibility = 'all' | 'friends' | 'partial' | 'private'
export type MomentsTimeRange = 'all' | 'one-year' | 'half-year' | 'three-months' | 'one-month' | 'three-days'

export interface MomentsPrivacy {
  visibility: MomentsVisibility
  timeRange: MomentsTimeRange
  hideFromUserIds: string[]
  showToUserIds: string[]
  notifyReply: boolean
  [key: string]: unknown
}

export const MOMENTS_PRIVACY_DEFAULTS: MomentsPrivacy = {
  visibility: 'all',
  timeRange: 'all',
  hideFromUserIds: [],
  showToUserIds: [],
  notifyReply: true,
}

const ids = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x) => x !== null && x !== undefined && x !== '').map(String) : [])

/** The defaults overlaid with a stored section, id lists as strings. */
export function readMomentsPrivacy(section: unknown): MomentsPrivacy {
  const s = section && typeof section === 'object' ? (section as Record<string, unknown>) : {}
  return {
    ...MOMENTS_PRIVACY_DEFAULTS,
    ...s,
    hideFromUserIds: ids(s.hideFromUserIds),
    showToUserIds: ids(s.showToUserIds),
  } as MomentsPrivacy
}

/** What is saved: "partial" whenever someone is chosen in "Show to". */
export function momentsPrivacyToSave(state: MomentsPrivacy): MomentsPrivacy {
  return { ...state, visibility: state.showToUserIds.length ? 'partial' : state.visibility }
}

export const shownVisibility = (state: MomentsPrivacy): MomentsVisibility => (state.showToUserIds.length ? 'partial' : state.visibility)

/** "Partial" needs chosen people; with chosen people only "partial" is open. */
export function visibilityOptionDisabled(option: MomentsVisibility, state: MomentsPrivacy): boolean {
  const chosen = state.showToUserIds.length > 0
  return (option === 'partial' && !chosen) || (chosen && option !== 'partial')
}

/** The state after "Show to" was confirmed with these ids. */
export function withShowTo(state: MomentsPrivacy, chosen: string[]): MomentsPrivacy {
  return { ...state, showToUserIds: chosen, visibility: chosen.length ? 'partial' : 'friends' }
}
