// The notices' part in the app: the incoming road publishes notices and group changes on the app
// event bus (it never imports this folder); here they become notifications and badge changes.
import { appEvents } from '@/core/events'
import { loadTextsBesideFirstScreen } from '@/core/i18n'
import { noticeSources, quietly } from './sources'

// What a notice shows loads with the first notice; its texts come beside the first screen, so
// they are in by then or on the way.
appEvents.on('notices:show', (event) =>
  Promise.all([import('./noticeDispatch'), loadTextsBesideFirstScreen()]).then(([{ handleNotice }]) => handleNotice(event)),
)
appEvents.on('groups:left', ({ groupId }) => quietly(() => noticeSources().removeGroup(groupId)))
appEvents.on('groups:joinRequestClosed', ({ groupId }) => quietly(() => noticeSources().adjustGroupJoinRequests(groupId, -1)))
