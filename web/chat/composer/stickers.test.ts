import { describe, expect, it } from 'vitest'
import { contentsUrl, enabledPackIds, fetchPackStickers, parsePackUrl, parseStickerConfig } from './stickers'

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })

describe('sticker configuration', () => {
  it('reads ids from a text or a list and drops packs without id or url', () => {
    const cfg = parseStickerConfig({
      defaultEnabledIds: '2, 1,x,-3',
      packs: [{ id: 1, url: 'https://h/o/r/tree/main/a' }, { id: '2', url: 'https://h/o/r/tree/main/b', titleImageUrl: 't.png' }, { id: 0, url: 'u' }, { id: 4 }, null],
    })
    expect(cfg.defaultEnabledIds).toEqual([2, 1])
    expect(cfg.packs.map((p) => [p.id, p.titleImageUrl])).toEqual([
      [1, ''],
      [2, 't.png'],
    ])
    expect(parseStickerConfig(JSON.stringify({ defaultEnabledIds: [1], packs: [] })).defaultEnabledIds).toEqual([1])
    expect(parseStickerConfig(undefined)).toEqual({ defaultEnabledIds: [], packs: [] })
  })

  it('enables defaults then added packs, each once, only known ones', () => {
    const cfg = parseStickerConfig({ defaultEnabledIds: [3, 1], packs: [1, 2, 3].map((id) => ({ id, url: `https://h/o/r/tree/m/${id}` })) })
    expect(enabledPackIds(cfg, [2, 1, 9])).toEqual([3, 1, 2])
  })
})

describe('pack addresses', () => {
  it.each([
    ['https://code.example/owner/repo/tree/main/packs/cats', { owner: 'owner', repo: 'repo', branch: 'main', path: 'packs/cats' }],
    ['https://code.example/o/r/tree/dev/%E7%8C%AB%20pack', { owner: 'o', repo: 'r', branch: 'dev', path: '猫 pack' }],
    ['https://code.example/o/r/blob/main/x', null],
    ['not a url', null],
  ])('%s', (url, want) => {
    expect(parsePackUrl(url)).toEqual(want)
  })

  it('builds the contents request with each part encoded', () => {
    expect(contentsUrl('http://127.0.0.1:4100', { owner: 'o w', repo: 'r', branch: 'feat/x', path: '猫 pack/a' })).toBe(
      'http://127.0.0.1:4100/repos/o%20w/r/contents/%E7%8C%AB%20pack/a?ref=feat%2Fx',
    )
  })
})

describe('reading a pack', () => {
  const pack = { id: 7, url: 'https://code.example/o/r/tree/main/p', titleImageUrl: '' }

  it('keeps image files, numbered within the filtered list', async () => {
    let asked = ''
    const list = await fetchPackStickers(
      pack,
      async (url) => {
        asked = url
        return json(200, [
          { name: 'README.md', download_url: 'x' },
          { name: 'Cat.PNG', download_url: 'http://h/cat.png' },
          { name: 'dog.webp', download_url: 'http://h/dog.webp' },
          { name: 'sub', type: 'dir' },
          { name: 'a.b.jpeg', download_url: 'http://h/a.b.jpeg' },
        ])
      },
      'http://stand-in',
    )
    expect(asked).toBe('http://stand-in/repos/o/r/contents/p?ref=main')
    expect(list).toEqual([
      { id: '7-0', name: 'Cat', url: 'http://h/cat.png' },
      { id: '7-1', name: 'dog', url: 'http://h/dog.webp' },
      { id: '7-2', name: 'a.b', url: 'http://h/a.b.jpeg' },
    ])
  })

  it.each([
    [json(404, { message: 'Not Found' }), 'Not Found'],
    [json(500, {}), 'HTTP 500'],
    [json(200, { name: 'x' }), 'API 返回格式异常'],
  ])('fails with the reply text (%#)', async (res, text) => {
    await expect(fetchPackStickers(pack, async () => res, 'http://h')).rejects.toThrow(text)
  })

  it('gives an empty pack for an address of another form, without asking', async () => {
    let called = false
    const list = await fetchPackStickers({ ...pack, url: 'https://code.example/o/r' }, async () => {
      called = true
      return json(200, [])
    })
    expect([list, called]).toEqual([[], false])
  })
})
