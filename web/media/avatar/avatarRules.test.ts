// The avatar page's rules: accepted files, the current avatar and name, compression order.
import { describe, expect, it } from 'vitest'
import { avatarDisplayName, avatarFileIssue, compressToTarget, currentAvatarOf, fitWithin, storedAvatarUrl } from './avatarRules'

describe('avatar rules', () => {
  it.each([
    [{ name: 'a.png', type: 'image/png', size: 1 }, null],
    [{ name: 'photo.HEIC', type: '', size: 1 }, null],
    [{ name: 'a.txt', type: 'text/plain', size: 1 }, 'notImage'],
    [{ name: 'a.jpg', type: 'image/jpeg', size: 10 * 1024 * 1024 }, null],
    [{ name: 'a.jpg', type: 'image/jpeg', size: 10 * 1024 * 1024 + 1 }, 'tooLarge'],
  ])('%j → %s', (file, issue) => {
    expect(avatarFileIssue(file)).toBe(issue)
  })

  it('reads the current avatar and name, "null" and "undefined" counting as none', () => {
    expect(currentAvatarOf({ avatar: 'http://a/1.png', profile: { avatar: 'null' } })).toBe('http://a/1.png')
    expect(currentAvatarOf({ avatar: 'undefined' })).toBe('')
    expect(avatarDisplayName({ username: 'u', profile: { nickname: 'P' }, nickname: 'N' })).toBe('P')
    expect(avatarDisplayName(null)).toBe('用户')
    expect(fitWithin(1600, 400)).toEqual({ width: 800, height: 200 })
    expect(fitWithin(300, 200)).toEqual({ width: 300, height: 200 })
    expect(storedAvatarUrl({ url: '/objects/k', objectUrl: 'http://h/objects/k' })).toBe('http://h/objects/k')
    expect(storedAvatarUrl({ key: 'avatar/k' })).toBe('')
  })

  it('brings a 600 KB crop under 512,000 bytes by lowering the quality first', async () => {
    const calls: [number, number][] = []
    // Size falls with quality: 600 KB at 0.9, 520 KB at 0.8, 440 KB at 0.7.
    const encode = async (scale: number, quality: number) => {
      calls.push([scale, quality])
      return new Blob([new Uint8Array(Math.round(600_000 - (0.9 - quality) * 800_000) * scale * scale)])
    }
    const out = await compressToTarget(encode)
    expect(out.size).toBeLessThan(512_000)
    expect(calls).toEqual([[1, 0.9], [1, 0.8], [1, 0.7]])
  })

  it('shrinks the size once the quality is spent, stopping at 30 %', async () => {
    const calls: [number, number][] = []
    const encode = async (scale: number, quality: number) => {
      calls.push([scale, quality])
      return new Blob([new Uint8Array(Math.round(5_000_000 * scale * scale))])
    }
    const out = await compressToTarget(encode)
    expect(calls.filter(([s]) => s === 1).map(([, q]) => q)).toEqual([0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1])
    expect(calls.filter(([s]) => s < 1).map(([s]) => s)).toEqual([0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3])
    expect(out.size).toBe(450_000)
  })
})
