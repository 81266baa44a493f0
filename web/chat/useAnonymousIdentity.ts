// Speaking anonymously in a group: whether the service and the group allow it, the toggle, the
// hint, and changing the alias with its cooldown.
import { computed, ref, watch, type Ref } from 'vue'
import { cooldownSeconds } from './chatRules'

export type AnonymousMode = 'disabled' | 'enabled_owner_visible' | 'enabled_owner_blind'

export const ANONYMOUS_MODE_KEY = 'system.settings.message.anonymousChatMode'
export const ANONYMOUS_CHANGE_KEY = 'system.settings.message.anonymousAllowUserChange'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

export interface AnonymousDeps {
  getPublicConfigs(keys: string[]): Promise<Rec>
  refresh(groupId: string): Promise<{ success: boolean; data?: unknown; message?: string }>
  toastSuccess(text: string): void
  toastError(text: string): void
  t(key: string, params?: Rec): string
  now(): number
}

export function readAnonymousConfig(configs: Rec): { mode: AnonymousMode; allowUserChange: boolean } {
  const raw = configs[ANONYMOUS_MODE_KEY]
  const mode: AnonymousMode = raw === 'enabled_owner_visible' || raw === 'enabled_owner_blind' ? raw : 'disabled'
  const change = configs[ANONYMOUS_CHANGE_KEY]
  const allowUserChange = !(change === false || change === 'false' || change === 0 || change === '0')
  return { mode, allowUserChange }
}

export function useAnonymousIdentity(
  deps: AnonymousDeps,
  o: { isGroup: Ref<boolean>; groupId: Ref<string>; groupAllows: Ref<boolean>; groupAllowsChange: Ref<boolean>; onEnable(): void },
) {
  const mode = ref<AnonymousMode>('disabled')
  const allowUserChange = ref(true)
  const enabled = ref(false)
  const cooldown = ref(0)
  const changing = ref(false)
  let timer: ReturnType<typeof setInterval> | null = null

  async function loadConfig(): Promise<void> {
    try {
      const c = readAnonymousConfig(await deps.getPublicConfigs([ANONYMOUS_MODE_KEY, ANONYMOUS_CHANGE_KEY]))
      mode.value = c.mode
      allowUserChange.value = c.allowUserChange
    } catch {
      // Read silently: without the keys the toggle is not offered.
    }
  }

  const offered = computed(() => o.isGroup.value && mode.value !== 'disabled' && o.groupAllows.value)
  const canChange = computed(() => enabled.value && allowUserChange.value && o.groupAllowsChange.value)
  const hint = computed(() =>
    enabled.value ? deps.t(mode.value === 'enabled_owner_visible' ? 'chat.anonymous.hintOwnerVisible' : 'chat.anonymous.hintOwnerBlind') : '',
  )

  watch(offered, (on) => {
    if (!on) enabled.value = false
  })

  function setEnabled(on: boolean): void {
    if (on && !offered.value) return
    enabled.value = on
    if (on) o.onEnable()
  }

  function stopTimer(): void {
    if (timer) clearInterval(timer)
    timer = null
  }

  function startCooldown(nextAvailableAt: unknown): void {
    stopTimer()
    cooldown.value = cooldownSeconds(nextAvailableAt, deps.now())
    if (cooldown.value <= 0) return
    timer = setInterval(() => {
      cooldown.value = cooldownSeconds(nextAvailableAt, deps.now())
      if (cooldown.value <= 0) stopTimer()
    }, 1_000)
  }

  async function changeAlias(): Promise<void> {
    const groupId = o.groupId.value
    if (!groupId || changing.value || cooldown.value > 0) return
    changing.value = true
    try {
      const r = await deps.refresh(groupId)
      const data = isRec(r.data) ? r.data : {}
      if (r.success) {
        const profile = isRec(data.anonymousProfile) ? data.anonymousProfile : data
        deps.toastSuccess(deps.t('chat.anonymous.changeSuccess', { nickname: String(profile.nickname ?? '') }))
      } else deps.toastError(r.message || deps.t('chat.anonymous.changeFailed'))
      startCooldown(data.nextAvailableAt)
    } finally {
      changing.value = false
    }
  }

  /** The realtime `anonymous_identity_changed` frame. */
  function onIdentityChanged(p: Rec | undefined): void {
    if (!p || String(p.groupId ?? '') !== o.groupId.value) return
    startCooldown(p.nextAvailableAt)
  }

  function dispose(): void {
    stopTimer()
  }

  return { mode, allowUserChange, enabled, cooldown, changing, offered, canChange, hint, loadConfig, setEnabled, changeAlias, startCooldown, onIdentityChanged, dispose }
}
