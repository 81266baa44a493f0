import { describe, expect, it, vi } from 'vitest'
import { avatarGeneratorHosts, downloadRecommendedAvatar, recommendedAvatarUrls } from './recommendedAvatars'

const hosts = { photo: 'https://photos.test', gravatar: 'https://grav.test', dicebear: 'https://dice.test' }

describe('recommended avatars', () => {
  it('reaches no generator when the build sets no hosts', () => {
    expect(avatarGeneratorHosts()).toEqual({ photo: '', gravatar: '', dicebear: '' })
    expect(recommendedAvatarUrls('ann', 0, 5)).toEqual([])
  })

  it('gives the same distinct batch for the same seed and batch, another for the next batch', () => {
    const a = recommendedAvatarUrls('ann', 0, 5, hosts)
    expect(a).toHaveLength(5)
    expect(new Set(a).size).toBe(5)
    expect(recommendedAvatarUrls('ann', 0, 5, hosts)).toEqual(a)
    expect(recommendedAvatarUrls('ann', 1, 5, hosts)).not.toEqual(a)
    for (const url of a) expect(url).toMatch(/^https:\/\/(photos|grav|dice)\.test\//)
  })

  it('walks the rotation, skipping generators without a host', () => {
    const onlyDice = recommendedAvatarUrls('bob', 2, 3, { photo: '', gravatar: '', dicebear: 'https://dice.test' })
    expect(onlyDice).toHaveLength(3)
    for (const url of onlyDice) expect(url).toMatch(/^https:\/\/dice\.test\/7\.x\/(identicon|rings|shapes|bottts|pixel-art)\/svg\?seed=/)
    const mixed = recommendedAvatarUrls('bob', 2, 14, hosts)
    const kind = (u: string) => {
      const url = new URL(u)
      if (url.hostname === 'photos.test') return url.search === '?grayscale' ? 'grey' : 'photo'
      return url.hostname === 'grav.test' ? url.searchParams.get('d') : 'dice'
    }
    const kinds = new Set(mixed.map(kind))
    expect(kinds).toEqual(new Set(['photo', 'grey', 'identicon', 'monsterid', 'retro', 'robohash', 'dice']))
  })

  it('asks for a PNG of an SVG generator and names the file', async () => {
    const fetchImpl = vi.fn(async () => new Response(new Blob(['png'], { type: 'image/png' }), { headers: { 'content-type': 'image/png' } }))
    const file = await downloadRecommendedAvatar('https://dice.test/7.x/rings/svg?seed=a', hosts, fetchImpl as unknown as typeof fetch)
    expect((fetchImpl.mock.calls[0] as unknown[])[0]).toBe('https://dice.test/7.x/rings/png?seed=a')
    expect(file?.name).toBe('recommended-avatar.png')
  })

  it('gives none for a failure or an image above 5 MiB', async () => {
    const big = vi.fn(async () => new Response(new Blob([new Uint8Array(5 * 1024 * 1024 + 1)], { type: 'image/jpeg' })))
    expect(await downloadRecommendedAvatar('https://photos.test/x', hosts, big as unknown as typeof fetch)).toBeNull()
    const notFound = vi.fn(async () => new Response('no', { status: 404 }))
    expect(await downloadRecommendedAvatar('https://photos.test/x', hosts, notFound as unknown as typeof fetch)).toBeNull()
    const broken = vi.fn(async () => {
      throw new TypeError('network')
    })
    expect(await downloadRecommendedAvatar('https://photos.test/x', hosts, broken as unknown as typeof fetch)).toBeNull()
  })
})
