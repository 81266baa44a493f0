// The wallet: points and how they are written.
export { formatPoints, type FormatPointsOptions, type PointsDisplay } from './formatPoints'
export { normalizePointsDisplay, usePointsDisplay } from './displayConfig'
