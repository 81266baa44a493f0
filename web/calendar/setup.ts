// The calendar feature's part in session life: an account change drops the check-in locks and
// takes the calendar off screen (each account keeps its own); an account removed from this device
// takes its kept calendar with it. The store's code loads with the calendar pages: one that has
// not loaded holds no account yet.
import { onPhase } from '@/core/lifecycle'
import { loadedPart } from '@/core/loadedParts'
import { clearAttendanceLocks } from './attendanceLocks'
import type { useCalendarStore } from './store/calendarStore'

const calendar = () => loadedPart<typeof useCalendarStore>('calendarStore')?.()

onPhase('accountChanged', clearAttendanceLocks, { order: 80, name: 'attendance locks' })
onPhase('accountChanged', () => calendar()?.leaveAccount(), { order: 85, name: 'calendar' })
onPhase('signedOut', ({ userId }) => calendar()?.forgetAccount(userId), { order: 50, name: "calendar" })
