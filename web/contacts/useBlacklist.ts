// The blacklist test the whole client applies. It reads the store, so a block or an unblock is
// seen at once by every list that uses it. Lists filter thousands of rows with it: the test is a
// plain set lookup, not a store action (each action call carries the store's subscriber hooks).
import { computed } from 'vue'
import { useContactStore } from './contactStore'

export function useBlacklist() {
  const store = useContactStore()
  const blacklistedUserIdSet = computed<ReadonlySet<string>>(() => store.blacklistedUserIdSet)
  function isBlacklisted(id: unknown): boolean {
    const key = id === null || id === undefined ? '' : String(id).trim()
    return key !== '' && blacklistedUserIdSet.value.has(key)
  }
  return { blacklistedUserIdSet, isBlacklisted }
}
