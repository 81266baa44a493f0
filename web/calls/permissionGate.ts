// The permission step before a call starts from the chat or a contact card: a denied microphone
// (or camera) explains itself and stops; an unasked one is asked; a check that fails lets the
// call go on (the screen asks again before placing it).
import { t } from '@/core/i18n'
import { isMobileShell } from '@/platform/host'
import { showConfirm } from '@/ui'
import { checkCallMediaPermissions, getCallPermissionTexts, openAppPermissionSettings, requestCallMediaPermission, type CallKind } from './engine/media'

export interface PermissionGateResult {
  ok: boolean
  /** Text for the caller to show; empty when the gate already told the user. */
  error: string
}

export async function ensureCallPermission(kind: CallKind): Promise<PermissionGateResult> {
  let states: { audio: string; video: string }
  try {
    states = await checkCallMediaPermissions()
  } catch {
    return { ok: true, error: '' }
  }
  const denied = states.audio === 'denied' || (kind === 'video' && states.video === 'denied')
  const mobile = isMobileShell()
  if (denied) {
    const texts = getCallPermissionTexts(kind, mobile)
    const confirmed = await showConfirm({
      title: texts.title,
      message: `${texts.message}\n${texts.settingsHint}`,
      confirmButtonText: mobile ? '去设置' : '我知道了',
      cancelButtonText: '取消通话',
    }).catch(() => false)
    if (confirmed && mobile) openAppPermissionSettings()
    return { ok: false, error: confirmed && !mobile ? t('chat.toast.enablePermissionRetry') : '' }
  }
  const prompt = states.audio === 'prompt' || (kind === 'video' && states.video === 'prompt')
  if (!prompt) return { ok: true, error: '' }
  const r = await requestCallMediaPermission(kind)
  if (r.success) return { ok: true, error: '' }
  if (mobile && r.permanentlyDenied) {
    const open = await showConfirm({ title: getCallPermissionTexts(kind, true).title, message: r.error, confirmButtonText: '去设置', cancelButtonText: '取消' }).catch(() => false)
    if (open) openAppPermissionSettings()
    return { ok: false, error: '' }
  }
  return { ok: false, error: r.error || t('chat.toast.enablePermissionRetry') }
}
