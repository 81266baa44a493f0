// Group members name people in their groups' messages and follow their new names and pictures;
// an account change forgets them.
import { onPhase } from '@/core/lifecycle'
import { readProfileUpdate, registerDisplayNameSources } from '@/messaging'
import { wsClient } from '@/realtime'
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

wsClient.on('user.profile.updated', (payload: unknown) => {
  const update = readProfileUpdate(payload)
  if (update) useGroupStore().updateMemberProfile(update.userId, update.fields)
})

onPhase(
  'accountChanged',
  () => {
    useGroupStore().reset()
    useGroupJoinRequestStore().reset()
  },
  { order: 10, name: 'groups' },
)
