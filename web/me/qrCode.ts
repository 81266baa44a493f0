// The branded QR image: the matrix at error-correction level H (so a centre logo does not spoil it),
// a rounded white plate with the avatar or logo, and an optional two-line footer under the code.
import QRCode from 'qrcode'

export interface BrandedQrOptions {
  size?: number
  margin?: number
  centerImageUrl?: string
  fallbackCenterImageUrl?: string
  footer?: { top?: string; bottom?: string }
}

export interface BrandedQrLayout {
  size: number
  width: number
  height: number
  footer: { top: number; bottom: number; margin: number; gap: number; height: number } | null
  plate: { x: number; side: number; radius: number; inset: number; innerRadius: number }
}

const FONT_STACK = "system-ui, -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Arial"

/** Every length of the image, from the size and whether a footer is drawn. */
export function brandedQrLayout(size = 360, hasFooter = false): BrandedQrLayout {
  const S = Math.max(160, Math.round(Number.isFinite(size) ? size : 360))
  let footer: BrandedQrLayout['footer'] = null
  if (hasFooter) {
    const top = Math.max(12, Math.round(S * 0.045))
    const bottom = Math.max(13, top + 2)
    const margin = Math.max(14, Math.round(S * 0.05))
    const gap = Math.max(6, Math.round(S * 0.02))
    footer = { top, bottom, margin, gap, height: margin + top + gap + bottom + margin }
  }
  const side = Math.round(S * 0.18)
  const radius = Math.max(10, Math.round(side * 0.18))
  const inset = Math.max(8, Math.round(side * 0.18))
  return {
    size: S,
    width: S,
    height: S + (footer?.height ?? 0),
    footer,
    plate: { x: (S - side) / 2, side, radius, inset, innerRadius: Math.max(8, radius - inset) },
  }
}

function roundedSquare(ctx: CanvasRenderingContext2D, x: number, y: number, side: number, radius: number): void {
  const r = Math.min(radius, side / 2)
  ctx.beginPath()
  ctx.moveTo(x + r, y)
  ctx.lineTo(x + side - r, y)
  ctx.quadraticCurveTo(x + side, y, x + side, y + r)
  ctx.lineTo(x + side, y + side - r)
  ctx.quadraticCurveTo(x + side, y + side, x + side - r, y + side)
  ctx.lineTo(x + r, y + side)
  ctx.quadraticCurveTo(x, y + side, x, y + side - r)
  ctx.lineTo(x, y + r)
  ctx.quadraticCurveTo(x, y, x + r, y)
  ctx.closePath()
}

function loadElement(src: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image()
    img.crossOrigin = 'anonymous'
    img.onload = () => resolve(img)
    img.onerror = () => resolve(null)
    img.src = src
  })
}

async function loadFromBlob(res: Response): Promise<HTMLImageElement | null> {
  const url = URL.createObjectURL(await res.blob())
  try {
    return await loadElement(url)
  } finally {
    URL.revokeObjectURL(url)
  }
}

/** Loads an image for the plate; any failure gives null. */
export async function loadQrImage(src: string | undefined): Promise<HTMLImageElement | null> {
  if (!src) return null
  if (/^(data:|blob:|\/|\.\/)/.test(src)) return loadElement(src)
  if (!src.startsWith('http')) return null
  try {
    let res = await fetch(src, { cache: 'force-cache' })
    if (res.status === 304) {
      try {
        const again = await fetch(src, { cache: 'reload' })
        if (again.ok) return await loadFromBlob(again)
      } catch {
        /* falls back to the direct load */
      }
      return loadElement(src)
    }
    if (!res.ok) return null
    return await loadFromBlob(res)
  } catch {
    return loadElement(src).catch(() => null)
  }
}

/** The longest prefix that, with "…", fits the width (bisection over the prefix length). */
export function fitText(text: string, maxWidth: number, measure: (t: string) => number): string {
  if (measure(text) <= maxWidth) return text
  let lo = 0
  let hi = text.length
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2)
    if (measure(text.slice(0, mid) + '…') <= maxWidth) lo = mid
    else hi = mid - 1
  }
  return text.slice(0, lo) + '…'
}

/** Draws the branded QR of `content` and gives it as a PNG data URL ("" without a drawing surface). */
export async function generateBrandedQrCode(content: string, options: BrandedQrOptions = {}): Promise<string> {
  const top = options.footer?.top ?? ''
  const bottom = options.footer?.bottom ?? ''
  const layout = brandedQrLayout(options.size ?? 360, !!(top || bottom))
  const S = layout.size
  const canvas = document.createElement('canvas')
  const ctx = canvas.getContext?.('2d')
  if (!ctx) return ''
  canvas.width = layout.width
  canvas.height = layout.height
  ctx.fillStyle = '#FFFFFF'
  ctx.fillRect(0, 0, layout.width, layout.height)

  const margin = Math.max(0, Math.round(options.margin ?? 4))
  const qr = QRCode.create(content, { errorCorrectionLevel: 'H' })
  const count = qr.modules.size
  const cell = S / (count + margin * 2)
  ctx.fillStyle = '#000000'
  for (let row = 0; row < count; row++) {
    for (let col = 0; col < count; col++) {
      if (!qr.modules.get(row, col)) continue
      const x0 = Math.floor((col + margin) * cell)
      const y0 = Math.floor((row + margin) * cell)
      ctx.fillRect(x0, y0, Math.floor((col + margin + 1) * cell) - x0, Math.floor((row + margin + 1) * cell) - y0)
    }
  }

  const image = (await loadQrImage(options.centerImageUrl)) ?? (await loadQrImage(options.fallbackCenterImageUrl))
  if (image) {
    const { x, side, radius, inset, innerRadius } = layout.plate
    ctx.fillStyle = '#FFFFFF'
    roundedSquare(ctx, x, x, side, radius)
    ctx.fill()
    ctx.save()
    roundedSquare(ctx, x + inset, x + inset, side - inset * 2, innerRadius)
    ctx.clip()
    ctx.drawImage(image, x + inset, x + inset, side - inset * 2, side - inset * 2)
    ctx.restore()
  }

  if (layout.footer) {
    const f = layout.footer
    ctx.fillStyle = '#111827'
    ctx.textAlign = 'center'
    ctx.textBaseline = 'top'
    const measure = (t: string) => ctx.measureText(t).width
    ctx.font = `600 ${f.top}px ${FONT_STACK}`
    if (top) ctx.fillText(fitText(top, S - 24, measure), S / 2, S + f.margin)
    ctx.font = `700 ${f.bottom}px ${FONT_STACK}`
    if (bottom) ctx.fillText(fitText(bottom, S - 24, measure), S / 2, S + f.margin + f.top + f.gap)
  }
  return canvas.toDataURL('image/png')
}
