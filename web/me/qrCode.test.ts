import { describe, expect, it } from 'vitest'
import { brandedQrLayout, fitText } from './qrCode'

describe('brandedQrLayout', () => {
  it('sizes the canvas, footer and plate', () => {
    const withFooter = brandedQrLayout(360, true)
    expect([withFooter.width, withFooter.height]).toEqual([360, 437])
    expect(withFooter.footer).toMatchObject({ top: 16, bottom: 18, margin: 18, gap: 7 })
    expect(withFooter.plate).toMatchObject({ side: 65, inset: 12 })
    const bare = brandedQrLayout(360, false)
    expect([bare.width, bare.height, bare.footer]).toEqual([360, 360, null])
  })

  it('raises small sizes to 160 and keeps the footer minimums', () => {
    const small = brandedQrLayout(100, true)
    expect(small.size).toBe(160)
    expect(small.footer).toMatchObject({ top: 12, bottom: 14, margin: 14, gap: 6 })
    expect(small.plate).toMatchObject({ radius: 10, inset: 8, innerRadius: 8 })
  })
})

describe('fitText', () => {
  const measure = (t: string) => t.length * 10
  it('keeps text that fits and cuts the rest to the longest prefix with an ellipsis', () => {
    expect(fitText('abcd', 40, measure)).toBe('abcd')
    expect(fitText('abcdefghij', 50, measure)).toBe('abcd…')
    expect(fitText('abcdefghij', 5, measure)).toBe('…')
  })
})
