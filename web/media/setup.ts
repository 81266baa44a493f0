// The media feature's part in session life: the upload queue and cached file addresses are
// forgotten with the account.
import { onPhase } from '@/core/lifecycle'
import { useUploadStore } from './upload/uploadStore'
import { releaseProtectedFileUrls } from './upload/fileUrls'

onPhase(
  'accountChanged',
  () => {
    useUploadStore().reset()
    releaseProtectedFileUrls()
  },
  { order: 40, name: 'media uploads' },
)
