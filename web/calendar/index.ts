// The calendar feature's door.
export { ATTENDANCE_LOCK_PREFIX } from './attendanceLocks'
