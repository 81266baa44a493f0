import { afterEach, describe, expect, it, vi } from 'vitest'
import { AVATAR_PALETTE, avatarColor, contentHost, getAvatarUrl, getGroupAvatarUrl, groupNameFallback, recordDisplayName, toApiOriginUrl } from '../avatarIdentity'

afterEach(() => vi.unstubAllEnvs())

describe('avatar addresses', () => {
  it('keeps full addresses, cleans backquotes and falls back to the profile', () => {
    expect(getAvatarUrl({ avatar: ' `https://img.test/a.png` ' })).toBe('https://img.test/a.png')
    expect(getAvatarUrl({ avatar: '', profile: { avatar: 'http://img.test/b.png' } })).toBe('http://img.test/b.png')
    expect(getAvatarUrl({ avatar: '/relative/x.png' })).toBe('')
    expect(getAvatarUrl(null)).toBe('')
  })

  it('joins uploads to the content host of the build setting', () => {
    vi.stubEnv('S3_CDN_URL', 'https://files.test///')
    expect(getAvatarUrl({ avatar: 'uploads/a.png' })).toBe('https://files.test/uploads/a.png')
  })

  it('derives the content host from an api. host of the service origin, keeping scheme and port', () => {
    vi.stubEnv('S3_CDN_URL', '')
    vi.stubEnv('API_URL', 'http://api.example.test:8080/api/v1')
    expect(contentHost()).toBe('http://cdn.example.test:8080')
    expect(getAvatarUrl({ avatar: 'uploads/b.png' })).toBe('http://cdn.example.test:8080/uploads/b.png')
  })

  it('has no content host when the service host has no api. prefix', () => {
    vi.stubEnv('S3_CDN_URL', '')
    vi.stubEnv('API_URL', 'https://service.test/api/v1')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    expect(getAvatarUrl({ avatar: 'uploads/c.png' })).toBe('')
    expect(warn).toHaveBeenCalled()
  })

  it('puts service paths on the API origin', () => {
    vi.stubEnv('API_URL', 'https://api.example.test/api/v1')
    expect(toApiOriginUrl('/uploads/x.png')).toBe('https://api.example.test/uploads/x.png')
    expect(toApiOriginUrl('https://other.test/y')).toBe('https://other.test/y')
    expect(toApiOriginUrl('plain')).toBe('plain')
    expect(toApiOriginUrl('')).toBe('')
  })

  it('shows a group image only for full addresses, else its name', () => {
    expect(getGroupAvatarUrl({ avatar: 'uploads/g.png' })).toBe('')
    expect(getGroupAvatarUrl({ avatar: '`https://g.test/1.png`' })).toBe('https://g.test/1.png')
    expect(groupNameFallback({ name: ' Team ' })).toBe('Team')
    expect(groupNameFallback({ name: '' })).toBe('群组')
    expect(groupNameFallback(null)).toBe('群')
  })
})

describe('avatar colours and names', () => {
  it('picks a stable palette colour by the 31-multiplier hash', () => {
    expect(avatarColor('')).toBe(AVATAR_PALETTE[0])
    // "a" hashes to 97 → 97 % 8 = 1
    expect(avatarColor('a')).toBe(AVATAR_PALETTE[1])
    // A long seed overflows 32 bits and must still land in the palette, the same each time.
    const long = 'x'.repeat(500)
    expect(AVATAR_PALETTE).toContain(avatarColor(long))
    expect(avatarColor(long)).toBe(avatarColor(long))
  })

  it('names a record by remark, enterprise name, group nickname, nickname, profile nickname, username, name', () => {
    expect(recordDisplayName({ remark: ' R ', nickname: 'N' })).toBe('R')
    expect(recordDisplayName({ nickname: ' ', profile: { nickname: 'P' }, username: 'u' })).toBe('P')
    expect(recordDisplayName({}, ' fb ')).toBe('fb')
  })
})
