// The unread count on the application's icon: the mobile host's badge through the native
// bridge, the window's overlay icon on Windows, and elsewhere the shell's badge count (the dock
// on macOS; the tray's label on Linux, which has no dock).
import { getShellBridge, isDesktopShell, isMobileShell, userAgent } from './host'
import { nativeBridge } from './nativeBridge'

let lastApplied: number | null = null

/** The text and font size drawn on the Windows overlay icon. */
export function overlayLabel(count: number): { text: string; fontPx: number } {
  if (count > 99) return { text: '99+', fontPx: 12 }
  if (count >= 10) return { text: String(count), fontPx: 15 }
  return { text: String(count), fontPx: 18 }
}

async function overlayIcon(count: number): Promise<number[] | null> {
  if (typeof document === 'undefined') return null
  const canvas = document.createElement('canvas')
  canvas.width = 32
  canvas.height = 32
  const ctx = canvas.getContext('2d')
  if (!ctx) return null
  const { text, fontPx } = overlayLabel(count)
  ctx.beginPath()
  ctx.arc(16, 16, 16 - 0.75, 0, Math.PI * 2)
  ctx.fillStyle = '#FF3B30'
  ctx.fill()
  ctx.lineWidth = 1.5
  ctx.strokeStyle = '#FFFFFF'
  ctx.stroke()
  ctx.fillStyle = '#FFFFFF'
  ctx.font = `bold ${fontPx}px Arial`
  ctx.textAlign = 'center'
  ctx.textBaseline = 'middle'
  ctx.fillText(text, 16, 16.5)
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'))
  return blob ? Array.from(new Uint8Array(await blob.arrayBuffer())) : null
}

async function apply(count: number): Promise<void> {
  const bridge = getShellBridge()
  if (isMobileShell()) {
    nativeBridge.setAppBadge(count)
    await bridge?.invoke('plugin:window|set_badge_count', { count: count > 0 ? count : null }).catch(() => {})
    return
  }
  if (!bridge) return
  if (/Windows NT/.test(userAgent())) {
    await bridge.invoke('plugin:window|set_overlay_icon', { icon: count > 0 ? await overlayIcon(count) : null })
    return
  }
  await bridge.invoke('plugin:window|set_badge_count', { count: count > 0 ? count : null })
}

/** Shows `count` on the application icon; the same count twice is applied once. */
export async function updateAppIconBadge(count: number): Promise<void> {
  const n = Math.max(0, Math.floor(Number(count) || 0))
  if (!isDesktopShell() || n === lastApplied) return
  lastApplied = n
  try {
    await apply(n)
  } catch (e) {
    // Let the next call try the same count again.
    if (lastApplied === n) lastApplied = null
    console.warn('[BadgeUpdater] 角标更新失败:', e)
  }
}

export function resetAppIconBadgeForTests(): void {
  lastApplied = null
}
