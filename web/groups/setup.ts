// Group members name people in their groups' messages and follow their new names and pictures;
// an account change forgets them. The stores load with the pages that use them, not with the
// first screen: until then no member is held, so there is nothing to name, rename or forget.
import { onPhase } from '@/core/lifecycle'
import { loadedPart } from '@/core/loadedParts'
import { readProfileUpdate, registerDisplayNameSources } from '@/messaging'
import { wsClient } from '@/realtime'
import type { useGroupStore } from './groupStore'
import type { useGroupJoinRequestStore } from './joinRequestStore'

const groups = () => loadedPart<typeof useGroupStore>('groupStore')?.()
const joinRequests = () => loadedPart<typeof useGroupJoinRequestStore>('groupJoinRequestStore')?.()

registerDisplayNameSources({
  getGroupMember: (groupId, userId) => {
    try {
      return groups()?.getMember(groupId, userId) ?? null
    } catch {
      // Before the app's stores exist.
      return null
    }
  },
})

wsClient.on('user.profile.updated', (payload: unknown) => {
  const update = readProfileUpdate(payload)
  if (update) groups()?.updateMemberProfile(update.userId, update.fields)
})

onPhase(
  'accountChanged',
  () => {
    groups()?.reset()
    joinRequests()?.reset()
  },
  { order: 10, name: 'groups' },
)
