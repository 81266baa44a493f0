// Builds the calendar bench page on its own (not part of the app): bench/calendar → dist-bench/calendar.
import { benchPageConfig } from '../support/pageConfig.ts'

export default benchPageConfig('calendar')
