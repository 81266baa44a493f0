// Moments, articles and discover: the moments and article APIs, the content-filter texts and the
// moment record.
export { momentAPI, momentFavorite } from './api'
export { contentAPI } from './contentApi'
export {
  resolveMomentsContentFilterMessage,
  normalizeMoment,
  type Moment,
  type MomentComment,
  type MomentVisibility,
  type SharedLink,
} from './moment'
