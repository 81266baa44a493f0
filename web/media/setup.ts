// The media feature's part in session life: the browsing history of the signed-in user is loaded
// at sign-in; the upload queue, history and cached file addresses are forgotten with the account.
import { onPhase } from '@/core/lifecycle'
import { useUploadStore } from './upload/uploadStore'
import { releaseProtectedFileUrls } from './upload/fileUrls'
import { useHistoryStore } from './history/historyStore'

onPhase(
  'accountChanged',
  () => {
    useUploadStore().reset()
    useHistoryStore().reset()
    releaseProtectedFileUrls()
  },
  { order: 40, name: 'media uploads' },
)

onPhase('signedIn', ({ user }) => useHistoryStore().loadForUser(String(user?.id ?? '')), { order: 70, name: 'browsing history' })
