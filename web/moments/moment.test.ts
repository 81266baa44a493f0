import { describe, expect, it } from 'vitest'
import {
  coverSizeVerdict,
  estimatedLines,
  hasImageMagic,
  linkTarget,
  mergeMoments,
  normalizeMoment,
  resolveMomentsContentFilterMessage,
  rewriteDeactivatedName,
  screenImages,
  shouldFoldText,
  MAX_IMAGE_BYTES,
} from './moment'

const tr = (key: string) => `<${key}>`

describe('resolveMomentsContentFilterMessage', () => {
  it.each([
    ['评论内容不能超过 500 字符', 'moments.commentTooLong'],
    ['Comment cannot exceed 500 characters', 'moments.commentTooLong'],
    ['MomentComment validation failed: content: longer than the maximum allowed length (500)', 'moments.commentTooLong'],
    ['comment_content_filtered', 'moments.commentContentFiltered'],
    ['内容包含违规信息，无法发送评论', 'moments.commentContentFiltered'],
    ['内容包含违规信息，无法发布', 'moments.contentFiltered'],
    ['This is objectionable and cannot be published', 'moments.contentFiltered'],
    ['content_filtered', 'moments.contentFiltered'],
  ])('%s → %s', (message, key) => {
    expect(resolveMomentsContentFilterMessage(message, tr, 'moments.publishFailed')).toBe(`<${key}>`)
  })

  it('keeps other texts and falls back for empty or non-text messages', () => {
    expect(resolveMomentsContentFilterMessage('  网络错误 ', tr, 'moments.publishFailed')).toBe('网络错误')
    expect(resolveMomentsContentFilterMessage('', tr, 'moments.publishFailed')).toBe('<moments.publishFailed>')
    expect(resolveMomentsContentFilterMessage({ x: 1 }, tr, 'moments.commentFailed')).toBe('<moments.commentFailed>')
    // Validation text without the limit is not the length refusal.
    expect(resolveMomentsContentFilterMessage('MomentComment validation failed: content', tr, 'f')).toBe('MomentComment validation failed: content')
  })
})

describe('text folding', () => {
  it.each([
    ['60 latin characters are one line', 'a'.repeat(60), 1],
    ['61 make two', 'a'.repeat(61), 2],
    ['30 ideographs fill a line', '字'.repeat(30), 1],
    ['31 ideographs wrap', '字'.repeat(31), 2],
    ['full-width punctuation counts double', '，'.repeat(31), 2],
    ['empty lines count one each', 'a\n\n\nb', 4],
  ])('%s', (_label, text, lines) => {
    expect(estimatedLines(text)).toBe(lines)
  })

  it('folds past three estimated lines', () => {
    expect(shouldFoldText('字'.repeat(90))).toBe(false)
    expect(shouldFoldText('字'.repeat(91))).toBe(true)
  })
})

describe('normalizeMoment and mergeMoments', () => {
  it('fills lists and counts and reads the author id in order', () => {
    const m = normalizeMoment({ _id: 'm1', user: { userId: 'u9' }, content: 'x' })
    expect(m).toMatchObject({ id: 'm1', authorId: 'u9', images: [], likes: [], comments: [], likeCount: 0, commentCount: 0, isLiked: false })
    expect(normalizeMoment({ id: 'm', userId: 'a', author: { id: 'b' } }).authorId).toBe('a')
  })

  it('drops moments already held, keeping the first', () => {
    const a = normalizeMoment({ id: 'a', content: 'first' })
    const merged = mergeMoments([a], [normalizeMoment({ id: 'a', content: 'again' }), normalizeMoment({ id: 'b' })])
    expect(merged.map((m) => [m.id, m.content])).toEqual([['a', 'first'], ['b', '']])
  })
})

describe('rewriteDeactivatedName', () => {
  it.each([
    ['Alice（已注销）', 'Alice (LABEL)'],
    ['Bob (Deactivated)', 'Bob (LABEL)'],
    ['Carol [deactivated]', 'Carol (LABEL)'],
    ['Deactivated fan', 'Deactivated fan'],
  ])('%s', (name, shown) => expect(rewriteDeactivatedName(name, 'LABEL')).toBe(shown))
})

const bytes = {
  jpeg: [0xff, 0xd8, 0xff, 0xe0],
  png: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  gif: [...'GIF89a'].map((c) => c.charCodeAt(0)),
  webp: [...'RIFF\0\0\0\0WEBP'].map((c) => c.charCodeAt(0)),
  text: [...'hello world!'].map((c) => c.charCodeAt(0)),
}

function file(name: string, head: number[], size = head.length, type = ''): File {
  const body = new Uint8Array(size)
  body.set(head)
  return new File([body], name, { type })
}

describe('image checks', () => {
  it.each([
    ['jpeg', bytes.jpeg, true],
    ['png', bytes.png, true],
    ['gif', bytes.gif, true],
    ['webp', bytes.webp, true],
    ['text', bytes.text, false],
    ['RIFF without WEBP', [...'RIFF\0\0\0\0WAVE'].map((c) => c.charCodeAt(0)), false],
  ])('first bytes of %s', (_l, head, ok) => expect(hasImageMagic(new Uint8Array(head))).toBe(ok))

  it('with 3 held, of 12 chosen only the first 6 are considered and bad ones are skipped', async () => {
    const chosen = [
      file('1.jpg', bytes.jpeg),
      file('2.txt', bytes.text, 12, 'text/plain'),
      file('3.png', bytes.text),
      file('4.png', bytes.png),
      file('5.gif', bytes.gif),
      file('6.webp', bytes.webp),
      ...Array.from({ length: 6 }, (_, i) => file(`${7 + i}.jpg`, bytes.jpeg)),
    ]
    const { accepted, refused } = await screenImages(chosen, 3)
    expect(accepted.map((f) => f.name)).toEqual(['1.jpg', '4.png', '5.gif', '6.webp'])
    expect(refused.map((r) => r.key)).toEqual(['moments.imageTypeOnlyWithName', 'moments.invalidImageFileWithName'])
  })

  it('takes exactly 10 MiB and refuses one byte more, naming the size', async () => {
    const exact = await screenImages([file('a.jpg', bytes.jpeg, MAX_IMAGE_BYTES)], 0)
    expect(exact.accepted).toHaveLength(1)
    const over = await screenImages([file('b.jpg', bytes.jpeg, MAX_IMAGE_BYTES + 1)], 0)
    expect(over.refused[0]).toMatchObject({ key: 'moments.imageFileTooBig', params: { name: 'b.jpg', size: '10.00' } })
  })

  it('considers nothing when nine are held', async () => {
    const r = await screenImages([file('a.jpg', bytes.jpeg)], 9)
    expect(r).toMatchObject({ accepted: [], refused: [], full: true })
  })
})

describe('coverSizeVerdict', () => {
  it.each([
    [12000, 5000, true, 'moments.coverImageLargeWillCrop'],
    [8000, 8000, false, 'moments.coverImageTooLargeToCrop'],
    [12001, 100, false, 'moments.imageSizeTooSmall'],
    [12001, 300, false, 'moments.coverImageTooLargeToCrop'],
    [400, 200, true, undefined],
    [399, 200, false, 'moments.imageSizeTooSmall'],
    [4000, 2000, true, undefined],
  ])('%i × %i', (w, h, ok, key) => {
    const v = coverSizeVerdict(w, h)
    expect(v.ok).toBe(ok)
    expect(v.ok ? v.notice?.key : v.key).toBe(key)
  })
})

describe('linkTarget', () => {
  const origin = 'http://127.0.0.1:4101'
  it.each([
    [`${origin}/article/a1`, '', { inApp: '/article/a1' }],
    ['https://app.example.com/article/a2', 'https://app.example.com/', { inApp: '/article/a2' }],
    ['/article/a3', '', { inApp: '/article/a3' }],
    ['https://news.example.org/x', '', { outside: 'https://news.example.org/x' }],
    [`${origin}/settings`, '', null],
    ['javascript:alert(1)', '', null],
  ])('%s', (url, appUrl, want) => expect(linkTarget(url, origin, appUrl)).toEqual(want))
})
