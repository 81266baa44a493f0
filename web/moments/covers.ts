// The twelve default feed covers (bundled, the first is the default) and the cover precedence.
const found = import.meta.glob('./assets/covers/cover-*.svg', { eager: true, query: '?url', import: 'default' }) as Record<string, string>

export const DEFAULT_COVERS: readonly string[] = Object.keys(found)
  .sort()
  .map((k) => found[k]!)

export const coverKey = (userId: string) => `moments_cover_${userId || 'default'}`

export function storedCover(userId: string): string {
  try {
    return localStorage.getItem(coverKey(userId)) || ''
  } catch {
    return ''
  }
}

export function storeCover(userId: string, url: string): void {
  try {
    localStorage.setItem(coverKey(userId), url)
  } catch (e) {
    console.warn('cover not stored', e)
  }
}

/** The signed-in user's cover: the profile's raw cover, its cover, the stored one, the first default. */
export function ownCover(profile: { momentsCoverRaw?: unknown; momentsCover?: unknown } | null | undefined, userId: string): string {
  const text = (v: unknown) => (typeof v === 'string' ? v : '')
  return text(profile?.momentsCoverRaw) || text(profile?.momentsCover) || storedCover(userId) || DEFAULT_COVERS[0] || ''
}
