// The deployment's brand record. Values marked as deployment values are this build's choices.
export interface BrandWebsite {
  siteUrl: string
  appUrl: string
  openPlatformSiteUrl: string
  apiUrl: string
  csUrl: string
  cdnUrl: string
  adminUrl: string
  /** Service API base; the request layer uses it when the build's API_URL is empty. */
  apiV1Base: string
}

export interface BrandConfig {
  name: string
  nameEn: string
  shortName: string
  nameZh: string
  tagline: string
  descriptionZh: string
  descriptionEn: string
  homepage: string
  themeColor: string
  themeColorDark: string
  seoName: string
  author: string
  supportEmail: string
  website: BrandWebsite
}

const deepFreeze = <T>(value: T): T => {
  if (value && typeof value === 'object') {
    for (const v of Object.values(value as Record<string, unknown>)) deepFreeze(v)
    Object.freeze(value)
  }
  return value
}

export const brandConfig: Readonly<BrandConfig> = deepFreeze({
  name: 'Orvane',
  nameEn: 'Orvane',
  shortName: 'Orvane',
  nameZh: '奥帆',
  tagline: '奥帆不冷场，沟通更高效',
  descriptionZh: 'Orvane 奥帆是一款即时通讯与团队协作应用，支持单聊、群聊、音视频通话、朋友圈与企业协作。',
  descriptionEn: 'Orvane is an instant-messaging and team-collaboration app with chats, groups, calls, moments and workplace tools.',
  homepage: '',
  themeColor: '#FF2E93',
  themeColorDark: '#2B0A1F',
  seoName: 'Orvane 奥帆',
  author: 'Orvane Team',
  supportEmail: '',
  website: {
    siteUrl: '',
    appUrl: '',
    openPlatformSiteUrl: '',
    apiUrl: '',
    csUrl: '',
    cdnUrl: '',
    adminUrl: '',
    apiV1Base: '',
  },
})

type Placeholder = [token: string, value: string]

/** Placeholder table in substitution order. */
export function brandPlaceholders(brand: Pick<BrandConfig, 'name' | 'nameZh' | 'supportEmail' | 'homepage'> = brandConfig): Placeholder[] {
  const zh = brand.nameZh || brand.name
  const full = brand.nameZh && brand.nameZh !== brand.name ? `${brand.name} ${brand.nameZh}` : brand.name
  return [
    ['__APP_NAME__', brand.name],
    ['__APP_NAME_ZH__', zh],
    ['__APP_NAME_FULL__', full],
    ['__SUPPORT_EMAIL__', brand.supportEmail || ''],
    ['__HOMEPAGE__', brand.homepage || ''],
  ]
}

/** Deep copy of a catalogue tree with every brand placeholder replaced in its texts. */
export function substituteBrand<T>(tree: T, placeholders: Placeholder[] = brandPlaceholders()): T {
  const walk = (value: unknown): unknown => {
    if (typeof value === 'string') {
      let out = value
      for (const [token, replacement] of placeholders) {
        if (out.includes(token)) out = out.split(token).join(replacement)
      }
      return out
    }
    if (Array.isArray(value)) return value.map(walk)
    if (value && typeof value === 'object') {
      const copy: Record<string, unknown> = {}
      for (const [k, v] of Object.entries(value as Record<string, unknown>)) copy[k] = walk(v)
      return copy
    }
    return value
  }
  return walk(tree) as T
}
