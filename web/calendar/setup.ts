// The calendar feature's part in session life: an account change drops the check-in locks.
import { onPhase } from '@/core/lifecycle'
import { clearAttendanceLocks } from './attendanceLocks'

onPhase('accountChanged', clearAttendanceLocks, { order: 80, name: 'attendance locks' })
