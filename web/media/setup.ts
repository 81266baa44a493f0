// The media feature's part in session life: the browsing history of the signed-in user is loaded
// at sign-in; the upload queue, history and cached file addresses are forgotten with the account.
import { defineAsyncComponent } from 'vue'
import { onPhase } from '@/core/lifecycle'
import { loadedPart } from '@/core/loadedParts'
import { registerRootOverlay } from '@/core/overlays'
import { viewer } from './viewers/viewerState'
import type { useUploadStore } from './upload/uploadStore'
import { releaseProtectedFileUrls } from './upload/fileUrls'
import { useHistoryStore } from './history/historyStore'

onPhase(
  'accountChanged',
  () => {
    // The upload queue's code loads with the first upload; before that there is nothing to drop.
    loadedPart<typeof useUploadStore>('uploadStore')?.().reset()
    useHistoryStore().reset()
    releaseProtectedFileUrls()
  },
  { order: 40, name: 'media uploads' },
)

onPhase('signedIn', ({ user }) => useHistoryStore().loadForUser(String(user?.id ?? '')), { order: 70, name: 'browsing history' })

registerRootOverlay({
  name: 'media viewers',
  place: 'end',
  order: 50,
  // The viewers' code loads when one first opens.
  component: defineAsyncComponent(() => import('./viewers/ViewerHost.vue')),
  visible: () => viewer.images.length > 0 || !!viewer.video || !!viewer.fileMessage,
})
