// The calendar feature's door.
export { ATTENDANCE_LOCK_PREFIX } from './attendanceLocks'
export { useCalendarStore, CALENDAR_STORAGE_KEY } from './store/calendarStore'
export { calendarAPI, checkInAPI } from './api'
export type { CalendarEvent } from './model'
