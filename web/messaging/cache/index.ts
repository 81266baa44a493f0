export {
  offlineCache,
  toCachedRecord,
  resetOfflineCacheForTests,
  CACHE_DB_NAME,
  type OfflineCache,
  type CachedMessage,
  type MetaEntry,
  type ReadStatusEntry,
  type LocalDeletedEntry,
  type CacheUsage,
  type ConversationStat,
} from './offlineCache'
export { runCacheOptimization, startCacheOptimizer, stopCacheOptimizer, type CacheOptimizerSettings } from './optimizer'
