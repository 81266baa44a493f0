// The me feature's part in start-up: the theme module starts with the application, so a chosen
// palette is on the page after a restart, and it follows the mode the app store applies.
import { watch } from 'vue'
import { resolveEffectiveTheme, useAppStore } from '@/core/appStore'
import { onPhase } from '@/core/lifecycle'
import { initTheme, reportAppliedMode, setModeSink } from './theme/themeModule'

onPhase(
  'rootMounted',
  () => {
    const app = useAppStore()
    setModeSink((mode) => app.setTheme(mode))
    watch(
      () => app.theme,
      (mode) => reportAppliedMode(mode === 'auto' ? 'system' : resolveEffectiveTheme(mode)),
      { immediate: true },
    )
    initTheme()
  },
  { order: 35, name: 'theme palette' },
)
