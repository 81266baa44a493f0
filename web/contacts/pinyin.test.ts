import { describe, expect, it } from 'vitest'
import { computed } from 'vue'
import { groupContacts } from './contactRules'
import { loadPinyin } from './pinyin'

// This file loads the converter itself (no pinyinLoaded import): the state before it arrives.
describe('the pinyin converter loaded on first need', () => {
  it('groups Chinese names under "#" until it arrives, then a computed regroups them by their letter', async () => {
    const list = [{ nickname: '王伟' }, { nickname: 'alice' }, { nickname: '张三' }]
    const groups = computed(() => groupContacts(list, (c) => c.nickname).map((g) => `${g.letter}:${g.contacts.map((c) => c.nickname).join(',')}`))
    expect(groups.value).toEqual(['A:alice', '#:张三,王伟'])
    await loadPinyin()
    expect(groups.value).toEqual(['A:alice', 'W:王伟', 'Z:张三'])
  })
})
