import { describe, expect, it } from 'vitest'
import { backgroundFileProblem, backgroundKind, backgroundStyle, presetBackgrounds, MAX_BACKGROUND_IMAGE_BYTES, SOLID_COLORS } from './background'

const png = 'data:image/png;base64,iVBORw0KGgo='

describe('chat background values', () => {
  it.each([
    ['#E6E6FA', 'color'],
    ['#e6e6fa', 'color'],
    ['#FFF', 'none'],
    ['#GGGGGG', 'none'],
    ['#E6E6FA; background: url(x)', 'none'],
    [png, 'image'],
    ['data:image/jpeg;base64,/9j/4AAQ', 'image'],
    ['data:image/webp;base64,UklGRg==', 'image'],
    ['data:image/svg+xml;base64,PHN2Zz4=', 'none'],
    ['data:image/png;base64,abc"def', 'none'],
    ['data:text/html;base64,PGgxPg==', 'none'],
    ['https://img.example/bg.jpg', 'image'],
    ['http://127.0.0.1:4100/files/bg.png', 'image'],
    ['javascript:alert(1)', 'none'],
    ['//evil.example/x.png', 'none'],
    ['/uploads/bg.png', 'none'],
    ['linear-gradient(red, blue)', 'none'],
    ['', 'none'],
    [null, 'none'],
    [42, 'none'],
  ])('%s shows as %s', (value, kind) => {
    expect(backgroundKind(value)).toBe(kind)
    const style = backgroundStyle(value)
    if (kind === 'none') expect(style).toEqual({})
    if (kind === 'color') expect(style).toEqual({ backgroundColor: value })
    if (kind === 'image') expect(style.backgroundSize).toBe('cover')
  })

  it('colours the area with a colour and covers it with an image, centred, fixed, not repeated', () => {
    expect(backgroundStyle('#E6E6FA')).toEqual({ backgroundColor: '#E6E6FA' })
    expect(backgroundStyle(png)).toEqual({
      backgroundImage: `url("${png}")`,
      backgroundSize: 'cover',
      backgroundPosition: 'center',
      backgroundRepeat: 'no-repeat',
      backgroundAttachment: 'fixed',
    })
  })

  it('quotes and escapes an address so it cannot leave the url()', () => {
    const style = backgroundStyle('https://img.example/a\\b"),url("x.png')
    expect(style.backgroundImage).toBe('url("https://img.example/a\\\\b\\"),url(\\"x.png")')
  })

  it('offers six presets at 800 px and quality 80 only when the photo host is set', () => {
    const presets = presetBackgrounds('https://photos.example')
    expect(presets).toHaveLength(6)
    for (const url of presets) {
      expect(url.startsWith('https://photos.example/')).toBe(true)
      expect(url).toMatch(/[?&]w=800&q=80$/)
      expect(backgroundKind(url)).toBe('image')
    }
    expect(presetBackgrounds('')).toEqual([])
    expect(SOLID_COLORS).toHaveLength(12)
    for (const color of SOLID_COLORS) expect(backgroundKind(color)).toBe('color')
  })

  it('takes image files up to 10 MiB', () => {
    expect(backgroundFileProblem({ type: 'image/png', size: MAX_BACKGROUND_IMAGE_BYTES })).toBe('')
    expect(backgroundFileProblem({ type: 'image/png', size: MAX_BACKGROUND_IMAGE_BYTES + 1 })).toBe('chat.backgroundPicker.maxSizeExceeded')
    expect(backgroundFileProblem({ type: 'application/pdf', size: 10 })).toBe('chat.backgroundPicker.selectImageFile')
    expect(backgroundFileProblem({ type: '', size: 10 })).toBe('chat.backgroundPicker.selectImageFile')
  })
})
