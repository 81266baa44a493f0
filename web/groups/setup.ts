// Group members name people in their groups' messages; an account change forgets them.
import { onPhase } from '@/core/lifecycle'
import { registerDisplayNameSources } from '@/messaging'
import { useGroupStore } from './groupStore'
import { useGroupJoinRequestStore } from './joinRequestStore'

registerDisplayNameSources({
  getGroupMember: (groupId, userId) => {
    try {
      return useGroupStore().getMember(groupId, userId) ?? null
    } catch {
      // Before the app's stores exist.
      return null
    }
  },
})

onPhase(
  'accountChanged',
  () => {
    useGroupStore().reset()
    useGroupJoinRequestStore().reset()
  },
  { order: 10, name: 'groups' },
)
