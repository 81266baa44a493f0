// Countries and regions offered by the profile and enterprise pages, in their fixed order (the
// most used first, not alphabetical).

export interface Country {
  /** ISO 3166-1 alpha-2. */
  code: string
  name: string
  nameEn: string
}

const LIST: [code: string, name: string, nameEn: string][] = [
  ['CN', '中国', 'China'],
  ['US', '美国', 'United States'],
  ['JP', '日本', 'Japan'],
  ['KR', '韩国', 'South Korea'],
  ['GB', '英国', 'United Kingdom'],
  ['FR', '法国', 'France'],
  ['DE', '德国', 'Germany'],
  ['IT', '意大利', 'Italy'],
  ['ES', '西班牙', 'Spain'],
  ['RU', '俄罗斯', 'Russia'],
  ['IN', '印度', 'India'],
  ['BR', '巴西', 'Brazil'],
  ['AU', '澳大利亚', 'Australia'],
  ['CA', '加拿大', 'Canada'],
  ['MX', '墨西哥', 'Mexico'],
  ['AR', '阿根廷', 'Argentina'],
  ['ZA', '南非', 'South Africa'],
  ['EG', '埃及', 'Egypt'],
  ['NG', '尼日利亚', 'Nigeria'],
  ['TH', '泰国', 'Thailand'],
  ['VN', '越南', 'Vietnam'],
  ['ID', '印度尼西亚', 'Indonesia'],
  ['MY', '马来西亚', 'Malaysia'],
  ['SG', '新加坡', 'Singapore'],
  ['PH', '菲律宾', 'Philippines'],
  ['TW', '中国台湾', 'Taiwan'],
  ['HK', '中国香港', 'Hong Kong'],
  ['MO', '中国澳门', 'Macao'],
  ['NL', '荷兰', 'Netherlands'],
  ['BE', '比利时', 'Belgium'],
  ['CH', '瑞士', 'Switzerland'],
  ['AT', '奥地利', 'Austria'],
  ['SE', '瑞典', 'Sweden'],
  ['NO', '挪威', 'Norway'],
  ['DK', '丹麦', 'Denmark'],
  ['FI', '芬兰', 'Finland'],
  ['PL', '波兰', 'Poland'],
  ['PT', '葡萄牙', 'Portugal'],
  ['GR', '希腊', 'Greece'],
  ['IE', '爱尔兰', 'Ireland'],
  ['NZ', '新西兰', 'New Zealand'],
  ['TR', '土耳其', 'Turkey'],
  ['SA', '沙特阿拉伯', 'Saudi Arabia'],
  ['AE', '阿联酋', 'United Arab Emirates'],
  ['IL', '以色列', 'Israel'],
  ['PK', '巴基斯坦', 'Pakistan'],
  ['BD', '孟加拉国', 'Bangladesh'],
  ['MM', '缅甸', 'Myanmar'],
  ['KH', '柬埔寨', 'Cambodia'],
  ['LA', '老挝', 'Laos'],
  ['BN', '文莱', 'Brunei'],
  ['NP', '尼泊尔', 'Nepal'],
  ['LK', '斯里兰卡', 'Sri Lanka'],
  ['MV', '马尔代夫', 'Maldives'],
  ['AF', '阿富汗', 'Afghanistan'],
  ['IQ', '伊拉克', 'Iraq'],
  ['IR', '伊朗', 'Iran'],
  ['JO', '约旦', 'Jordan'],
  ['LB', '黎巴嫩', 'Lebanon'],
  ['SY', '叙利亚', 'Syria'],
  ['YE', '也门', 'Yemen'],
  ['OM', '阿曼', 'Oman'],
  ['KW', '科威特', 'Kuwait'],
  ['QA', '卡塔尔', 'Qatar'],
  ['BH', '巴林', 'Bahrain'],
  ['KE', '肯尼亚', 'Kenya'],
  ['ET', '埃塞俄比亚', 'Ethiopia'],
  ['GH', '加纳', 'Ghana'],
  ['TZ', '坦桑尼亚', 'Tanzania'],
  ['UG', '乌干达', 'Uganda'],
  ['MA', '摩洛哥', 'Morocco'],
  ['DZ', '阿尔及利亚', 'Algeria'],
  ['TN', '突尼斯', 'Tunisia'],
  ['CL', '智利', 'Chile'],
  ['CO', '哥伦比亚', 'Colombia'],
  ['PE', '秘鲁', 'Peru'],
  ['VE', '委内瑞拉', 'Venezuela'],
  ['EC', '厄瓜多尔', 'Ecuador'],
  ['BO', '玻利维亚', 'Bolivia'],
  ['PY', '巴拉圭', 'Paraguay'],
  ['UY', '乌拉圭', 'Uruguay'],
  ['CR', '哥斯达黎加', 'Costa Rica'],
  ['PA', '巴拿马', 'Panama'],
  ['CU', '古巴', 'Cuba'],
  ['JM', '牙买加', 'Jamaica'],
  ['DO', '多米尼加', 'Dominican Republic'],
  ['HT', '海地', 'Haiti'],
  ['GT', '危地马拉', 'Guatemala'],
  ['HN', '洪都拉斯', 'Honduras'],
  ['SV', '萨尔瓦多', 'El Salvador'],
  ['NI', '尼加拉瓜', 'Nicaragua'],
  ['BZ', '伯利兹', 'Belize'],
]

export const countries: readonly Country[] = Object.freeze(LIST.map(([code, name, nameEn]) => Object.freeze({ code, name, nameEn })))

export function getCountryByCode(code: string | null | undefined): Country | undefined {
  const c = String(code ?? '').trim().toUpperCase()
  return countries.find((x) => x.code === c)
}

/** By the Chinese or the English name (the English one ignoring case). */
export function getCountryByName(name: string | null | undefined): Country | undefined {
  const n = String(name ?? '').trim()
  if (!n) return undefined
  const lower = n.toLowerCase()
  return countries.find((x) => x.name === n || x.nameEn.toLowerCase() === lower)
}

/** Picker options: English names unless the locale is Chinese; no locale gives Chinese. */
export function getCountryOptions(locale?: string | null): { value: string; label: string }[] {
  const zh = !locale || locale.toLowerCase().startsWith('zh')
  return countries.map((c) => ({ value: c.code, label: zh ? c.name : c.nameEn }))
}
