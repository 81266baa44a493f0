// Moments, articles and discover: the moments API, the content-filter texts and the moment record.
export { momentAPI, momentFavorite } from './api'
export {
  resolveMomentsContentFilterMessage,
  normalizeMoment,
  type Moment,
  type MomentComment,
  type MomentVisibility,
  type SharedLink,
} from './moment'
