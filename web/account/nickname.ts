// Nicknames are measured in display width: CJK ideographs count 2, everything else 1.
import { translate } from '@/core/i18n'

export const NICKNAME_MIN_WIDTH = 2
export const NICKNAME_MAX_WIDTH = 20

export function nicknameWidth(text: string): number {
  let width = 0
  for (const ch of text) {
    const c = ch.codePointAt(0) ?? 0
    width += (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf) ? 2 : 1
  }
  return width
}

/** An error text, or empty when the nickname is acceptable (or blank). */
export function validateNickname(text: string, tr = translate): string {
  if (!text || !text.trim()) return ''
  const w = nicknameWidth(text)
  if (w < NICKNAME_MIN_WIDTH) return tr('common.validation.nicknameMin', '昵称至少2个字符（中文一字算2个字符）')
  if (w > NICKNAME_MAX_WIDTH) return tr('common.validation.nicknameMax', '昵称最多20个字符（中文一字算2个字符）')
  return ''
}
