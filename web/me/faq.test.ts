import { describe, expect, it } from 'vitest'
import zh from '@/locales/zh-CN/faq.json'
import { faqEntries, filterFaq } from './faq'

const faqs = zh.faqs as Record<string, string>
const entries = faqEntries((n) => [faqs[`q${n}`], faqs[`a${n}`]])

describe('FAQ filter', () => {
  it('searching "密码" in the security tab lists only security entries that mention it', () => {
    const hits = filterFaq(entries, 'security', '密码')
    expect(hits.length).toBeGreaterThan(0)
    expect(hits.every((e) => e.category === 'security' && (e.q + e.a).includes('密码'))).toBe(true)
    const everywhere = filterFaq(entries, 'all', '密码')
    expect(everywhere.length).toBeGreaterThan(hits.length)
  })

  it('groups the sixteen entries 3, 4, 3, 3, 3', () => {
    expect(['account', 'chat', 'friend', 'security', 'other'].map((c) => filterFaq(entries, c as never, '').length)).toEqual([3, 4, 3, 3, 3])
  })
})
