// Names on the moments pages: the display-name resolver with the record's name as fallback, a
// deactivated marker shown with the catalogue's label.
import { useI18n } from 'vue-i18n'
import { useDisplayName } from '@/messaging'
import { rewriteDeactivatedName } from './moment'

export function useMomentNames() {
  const { t } = useI18n()
  const names = useDisplayName()
  return (id: string | undefined, fallback = ''): string => {
    const name = (id ? names.getDisplayName(id, fallback) : fallback) || fallback || t('moments.user')
    return rewriteDeactivatedName(name, t('message.deactivatedLabel'))
  }
}
