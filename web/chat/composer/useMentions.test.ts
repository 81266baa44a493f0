import { describe, expect, it } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import type { MentionMember } from './mentions'
import { useMentions } from './useMentions'

function setup(opts: { members?: MentionMember[]; isGroup?: boolean; load?: () => Promise<MentionMember[]> } = {}) {
  const members = ref<MentionMember[]>(opts.members ?? [])
  const groupId = ref('g1')
  const inputText = ref('')
  const isGroup = ref(opts.isGroup ?? true)
  let loads = 0
  const scope = effectScope()
  const m = scope.run(() =>
    useMentions({
      isGroup,
      groupId,
      selfId: ref('me'),
      members,
      anonymous: ref(false),
      inputText,
      textarea: ref(null),
      loadMembers: async () => {
        loads++
        members.value = (await opts.load?.()) ?? []
      },
    }),
  )!
  const type = async (text: string) => {
    inputText.value = text
    m.handleInput()
    await nextTick()
  }
  return { m, members, groupId, inputText, type, loads: () => loads }
}

const team: MentionMember[] = [
  { userId: 'me', role: 'admin', nickname: 'Me' },
  { userId: 'u1', role: 'member', nickname: 'Alice', username: 'alice' },
  { userId: 'u2', role: 'member', nickname: 'Bob', username: 'bob' },
]
const key = (k: string) => new KeyboardEvent('keydown', { key: k })

describe('useMentions', () => {
  it('loads the members once when the panel first opens in a group', async () => {
    let release!: () => void
    const s = setup({ load: () => new Promise((r) => (release = () => r(team))) })
    await s.type('@')
    await s.type('@a')
    expect(s.loads()).toBe(1)
    release()
    await Promise.resolve()
    await nextTick()
    expect(s.m.items.value.map((i) => i.userId)).toEqual(['u1'])
    await s.type('@al')
    expect(s.loads()).toBe(1)

    const solo = setup({ isGroup: false, load: async () => team })
    await solo.type('@')
    expect(solo.m.visible.value).toBe(false)
    expect(solo.loads()).toBe(0)
  })

  it('moves the active entry cyclically, back to the first when the list shrinks, and closes on Escape', async () => {
    const s = setup({ members: team })
    await s.type('@')
    expect(s.m.items.value.map((i) => i.userId)).toEqual(['all', 'u1', 'u2'])
    s.m.handleKeydown(key('ArrowUp'))
    expect(s.m.activeIndex.value).toBe(2)
    s.m.handleKeydown(key('ArrowDown'))
    expect(s.m.activeIndex.value).toBe(0)
    s.m.handleKeydown(key('ArrowUp'))
    await s.type('@b')
    expect(s.m.items.value.map((i) => i.userId)).toEqual(['u2'])
    expect(s.m.activeIndex.value).toBe(0)
    expect(s.m.handleKeydown(key('Escape'))).toBe(true)
    expect(s.m.visible.value).toBe(false)
    expect(s.m.handleKeydown(key('ArrowDown'))).toBe(false)
  })

  it('forgets the mentioned people when the text is emptied or the group changes', async () => {
    const s = setup({ members: team })
    for (const reset of [() => (s.inputText.value = ''), () => (s.groupId.value = 'g2')]) {
      await s.type('@')
      s.m.selectItem(s.m.items.value.find((i) => i.userId === 'all')!)
      await s.type(`${s.inputText.value}@b`)
      s.m.selectItem(s.m.items.value.find((i) => i.userId === 'u2')!)
      expect(s.m.buildTextMetadata(s.inputText.value)).toEqual({ mentions: [{ userId: 'u2', name: 'Bob' }], mentionAll: true })
      reset()
      await nextTick()
      expect(s.m.buildTextMetadata('@所有人 @Bob')?.mentions).toEqual([])
      expect(s.m.pending.value).toEqual([])
      expect(s.m.mentionAll.value).toBe(false)
    }
  })
})
