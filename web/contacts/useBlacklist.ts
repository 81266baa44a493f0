// The blacklist test the whole client applies. It reads the store, so a block or an unblock is
// seen at once by every list that uses it.
import { computed } from 'vue'
import { useContactStore } from './contactStore'

export function useBlacklist() {
  const store = useContactStore()
  const blacklistedUserIdSet = computed(() => store.blacklistedUserIdSet)
  return { blacklistedUserIdSet, isBlacklisted: (id: unknown) => store.isBlacklisted(id) }
}
