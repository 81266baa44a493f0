// Opens the diagnostics panel when the frame provides one.
type PanelModule = { useDebugPanel?: () => { open(): void } }

const modules = import.meta.glob<PanelModule>('../app/{useDebugPanel,debugPanel}.ts')

export async function openDiagnosticsPanel(): Promise<boolean> {
  for (const load of Object.values(modules)) {
    try {
      const m = await load()
      if (m.useDebugPanel) {
        m.useDebugPanel().open()
        return true
      }
    } catch {
      /* try the next */
    }
  }
  return false
}
