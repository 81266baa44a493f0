// The calendar feature's part in session life: an account change drops the check-in locks and
// takes the calendar off screen (each account keeps its own); an account removed from this device
// takes its kept calendar with it.
import { onPhase } from '@/core/lifecycle'
import { clearAttendanceLocks } from './attendanceLocks'
import { useCalendarStore } from './store/calendarStore'

onPhase('accountChanged', clearAttendanceLocks, { order: 80, name: 'attendance locks' })
onPhase('accountChanged', () => useCalendarStore().leaveAccount(), { order: 85, name: 'calendar' })
onPhase('signedOut', ({ userId }) => useCalendarStore().forgetAccount(userId), { order: 50, name: "calendar" })
