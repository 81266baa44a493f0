// The conversation page and the pieces other chat parts plug into.
export { useRemeasure, REMEASURE_KEY, type Remeasure, type MessageRowProps } from './rowSeam'
export type { DecoratedMessage } from './chatRules'
export type { ListHandle } from './listHandle'
export { favoriteAPI, type FavoritesPage } from './forward/favoriteAPI'
