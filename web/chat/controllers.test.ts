import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, effectScope, nextTick, ref } from 'vue'
import type { Message } from '@/models/message'
import { announcementKey, readGroupDetail, useGroupDetail } from './useGroupDetail'
import { readAnonymousConfig, useAnonymousIdentity } from './useAnonymousIdentity'
import { cursorFromContext, useChatFocus } from './useChatFocus'
import { planDrop } from './useDragDrop'
import { useTypingLine } from './useTypingLine'

type Rec = Record<string, unknown>

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

function memoryStorage() {
  const m = new Map<string, string>()
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k), m }
}

describe('group detail and the announcement', () => {
  function setup(data: Rec) {
    const storage = memoryStorage()
    const shown: string[] = []
    const deps = {
      getGroupDetail: vi.fn(async () => ({ success: true, data })),
      getGroupMembers: vi.fn(async () => ({ success: true, data: { members: [{ userId: 'u1', role: 'owner' }] } })),
      membersOf: (d: unknown) => ((d as Rec).members as Rec[]) ?? [],
      setGroupMembers: vi.fn(),
      writeConversation: vi.fn(),
      showAnnouncement: vi.fn(async (c: string) => void shown.push(c)),
      storage,
      now: () => Date.parse('2026-01-01T00:00:00Z'),
    }
    return { g: useGroupDetail(deps), deps, storage, shown }
  }
  const announcing = (publishedAt: string) => ({ name: ' Team ', status: 'active', memberCount: 7, announcement: { content: 'Read me', isActive: true, publishedAt } })

  it('reads the reply: trimmed name, avatar out of backquotes, count from stats, anonymous settings', () => {
    expect(readGroupDetail({ name: ' A ', avatar: ' `https://x/a.png` ', stats: { memberCount: 3 }, settings: { allowAnonymousChat: true } })).toMatchObject({
      name: 'A',
      avatar: 'https://x/a.png',
      memberCount: 3,
      allowAnonymousChat: true,
      allowAnonymousIdentityChange: true,
      announcement: null,
    })
    expect(readGroupDetail({ announcement: { content: 'x', isActive: false }, settings: { allowAnonymousIdentityChange: false } })).toMatchObject({ announcement: null, allowAnonymousIdentityChange: false })
  })

  it('shows an announcement once per publish time, writes the detail into the stores and loads the members', async () => {
    const t = setup(announcing('2026-01-01T00:00:00Z'))
    await t.g.load('c1', 'g1')
    await vi.runAllTimersAsync()
    expect(t.shown).toEqual(['Read me'])
    expect(t.storage.getItem(announcementKey('g1'))).toBe('2026-01-01T00:00:00Z')
    expect(t.deps.getGroupDetail).toHaveBeenCalledWith({ conversationId: 'c1', groupId: 'g1' })
    expect(t.deps.writeConversation).toHaveBeenCalledWith('c1', { name: 'Team', memberCount: 7 })
    expect(t.deps.getGroupMembers).toHaveBeenCalledWith('g1', { page: 1, limit: 500 })
    expect(t.deps.setGroupMembers).toHaveBeenCalledWith('g1', [{ userId: 'u1', role: 'owner' }])

    await t.g.load('c1', 'g1')
    await vi.runAllTimersAsync()
    expect(t.shown).toHaveLength(1)
  })

  it('a new publish time, or an edit arriving as a system message, shows it again', async () => {
    const t = setup(announcing('v1'))
    t.storage.setItem(announcementKey('g1'), 'v0')
    await t.g.load('g1', 'g1')
    await vi.runAllTimersAsync()
    expect(t.deps.getGroupDetail).toHaveBeenCalledWith({ conversationId: 'g1' })
    expect(t.shown).toHaveLength(1)
    const edit = { messageType: 'system', content: JSON.stringify({ system: { action: 'group_update', data: { field: 'announcement', newValue: ' New text ', publishedAt: 'v2' } } }) } as unknown as Message
    t.g.onSystemMessage(edit, 'g1')
    await vi.runAllTimersAsync()
    expect(t.shown).toEqual(['Read me', 'New text'])
    expect(t.g.detail.value.announcement).toEqual({ content: 'New text', publishedAt: 'v2' })
    // An emptied announcement takes the tip away and forgets the key.
    const cleared = { messageType: 'system', content: { system: { action: 'group_update', data: { field: 'announcement', newValue: '' } } } } as unknown as Message
    t.g.onSystemMessage(cleared, 'g1')
    expect(t.g.detail.value.announcement).toBeNull()
    expect(t.storage.getItem(announcementKey('g1'))).toBeNull()
  })

  it('a failed detail clears what an earlier one gave', async () => {
    const t = setup(announcing('v1'))
    await t.g.load('c1', 'g1')
    t.deps.getGroupDetail.mockResolvedValueOnce({ success: false, data: undefined as never })
    await t.g.load('c1', 'g1')
    expect(t.g.detail.value).toMatchObject({ name: '', status: '', memberCount: null, announcement: null })
  })
})

describe('anonymous identity', () => {
  function setup(refresh: { success: boolean; data?: unknown; message?: string }) {
    let now = 1_700_000_000_000
    const toasts: string[] = []
    const deps = {
      getPublicConfigs: vi.fn(async () => ({ 'system.settings.message.anonymousChatMode': 'enabled_owner_visible' })),
      refresh: vi.fn(async () => refresh),
      toastSuccess: (s: string) => void toasts.push(`ok:${s}`),
      toastError: (s: string) => void toasts.push(`err:${s}`),
      t: (k: string, p?: Rec) => (p ? `${k}${JSON.stringify(p)}` : k),
      now: () => now,
    }
    const groupAllows = ref(true)
    const scope = effectScope()
    const a = scope.run(() =>
      useAnonymousIdentity(deps, { isGroup: ref(true), groupId: ref('g1'), groupAllows, groupAllowsChange: computed(() => true), onEnable: vi.fn() }),
    )!
    return { a, deps, toasts, groupAllows, tick: (ms: number) => ((now += ms), vi.advanceTimersByTime(ms)), at: () => now }
  }

  it.each([
    [{}, 'disabled', true],
    [{ 'system.settings.message.anonymousChatMode': 'enabled_owner_blind', 'system.settings.message.anonymousAllowUserChange': false }, 'enabled_owner_blind', false],
    [{ 'system.settings.message.anonymousChatMode': 'weird' }, 'disabled', true],
  ])('configuration %j', (configs, mode, change) => {
    expect(readAnonymousConfig(configs)).toEqual({ mode, allowUserChange: change })
  })

  it('a change counts down to the next time the service allows, whatever the cooldown length says', async () => {
    const t = setup({ success: true, data: { anonymousProfile: { nickname: '路人甲' }, nextAvailableAt: new Date(1_700_000_600_000).toISOString(), cooldownMinutes: 5 } })
    await t.a.loadConfig()
    t.a.setEnabled(true)
    expect(t.a.hint.value).toBe('chat.anonymous.hintOwnerVisible')
    await t.a.changeAlias()
    expect(t.toasts).toEqual(['ok:chat.anonymous.changeSuccess{"nickname":"路人甲"}'])
    expect(t.a.cooldown.value).toBe(600)
    t.tick(1_000)
    expect(t.a.cooldown.value).toBe(599)
    // A second press while cooling down does nothing.
    await t.a.changeAlias()
    expect(t.deps.refresh).toHaveBeenCalledTimes(1)
    // Still counting (not stuck) until the service's time, and free at that moment.
    t.tick(598_000)
    expect(t.a.cooldown.value).toBe(1)
    t.tick(1_000)
    expect(t.a.cooldown.value).toBe(0)
  })

  it('a refusal shows its message and still starts the cooldown; losing the offer turns the toggle off', async () => {
    const t = setup({ success: false, message: '太频繁', data: { nextAvailableAt: 1_700_000_003_000 } })
    await t.a.loadConfig()
    t.a.setEnabled(true)
    await t.a.changeAlias()
    expect(t.toasts).toEqual(['err:太频繁'])
    expect(t.a.cooldown.value).toBe(3)
    t.tick(3_000)
    expect(t.a.cooldown.value).toBe(0)
    t.groupAllows.value = false
    await nextTick()
    expect(t.a.enabled.value).toBe(false)
  })

  it('the identity-changed frame of this group starts the cooldown, others are ignored', async () => {
    const t = setup({ success: true })
    t.a.onIdentityChanged({ groupId: 'g2', nextAvailableAt: t.at() + 60_000 })
    expect(t.a.cooldown.value).toBe(0)
    t.a.onIdentityChanged({ groupId: 'g1', nextAvailableAt: t.at() + 60_000, cooldownMinutes: 0 })
    expect(t.a.cooldown.value).toBe(60)
  })
})

describe('focus mode', () => {
  const m = (id: string, seq: number, ts: number) => ({ id, metadata: { sequence: seq }, timestamp: ts }) as unknown as Message
  const held = [m('a', 11, 1_700_000_000_000), m('b', 12, 1_700_000_001_000), m('c', 30, 1_700_000_009_000)]

  it.each([
    ['sequence cursor from the held edges', { hasOlder: true, hasNewer: false, cursor: { type: 'sequence', beforeSequence: 1, afterSequence: 2 } }, { kind: 'sequence', hasOlder: true, hasNewer: false, before: 11, after: 30 }],
    ['createdAt cursor uses times', { hasOlder: false, hasNewer: true, cursor: { type: 'createdAt' } }, { kind: 'createdAt', hasOlder: false, hasNewer: true, before: 1_700_000_000_000, after: 1_700_000_009_000 }],
  ])('%s', (_n, context, expected) => {
    expect(cursorFromContext(context, held)).toEqual(expected)
  })

  it('keeps the reply values when nothing is held', () => {
    expect(cursorFromContext({ cursor: { beforeSequence: 5 } }, [])).toMatchObject({ before: 5, after: null })
  })

  function setup(found: boolean) {
    const list = ref(held)
    const deps = {
      fetchMessageContext: vi.fn(async () => ({ apiMessages: held, context: { hasOlder: true, hasNewer: true, cursor: { type: 'sequence' } } })),
      fetchMessagesCursor: vi.fn(async () => ({ apiMessages: [held[0]], context: {} })),
      getMessages: () => list.value,
      reload: vi.fn(async () => {}),
      centre: vi.fn(async () => found),
      warnNotFound: vi.fn(),
    }
    const el = { scrollTop: 10, scrollHeight: 1000, clientHeight: 400 }
    const handle = { element: () => el as unknown as HTMLElement, topAnchor: () => null, restoreAnchor: () => false, scrollToOffset: vi.fn() }
    const f = useChatFocus(deps, { conversationId: ref('c1'), list: ref(handle as never) })
    return { f, deps, el }
  }

  it('loads 10 around the message, centres it, and the same id is not handled twice', async () => {
    const t = setup(true)
    await t.f.handleFocus('b')
    expect(t.deps.fetchMessageContext).toHaveBeenCalledWith('c1', 'b', 10, 10, { replace: true, keepFailed: false })
    expect(t.deps.centre).toHaveBeenCalledWith('b', 'highlight-focus', 1_500)
    expect(t.f.focusMode.value).toBe(true)
    await t.f.handleFocus('b')
    expect(t.deps.fetchMessageContext).toHaveBeenCalledTimes(1)
    // The link is gone: back to the first page.
    await t.f.handleFocus('')
    expect(t.f.focusMode.value).toBe(false)
    expect(t.deps.reload).toHaveBeenCalledTimes(1)
  })

  it('a message that is not found warns and leaves focus mode', async () => {
    const t = setup(false)
    await t.f.handleFocus('zzz')
    expect(t.deps.warnNotFound).toHaveBeenCalledTimes(1)
    expect(t.f.focusMode.value).toBe(false)
    // The window load emptied the list: the conversation loads as usual.
    expect(t.deps.reload).toHaveBeenCalledTimes(1)
  })

  it('near the top loads 20 older by cursor; a short reply without hasOlder ends that direction', async () => {
    const t = setup(true)
    await t.f.handleFocus('b')
    t.f.handleScroll()
    await vi.runAllTimersAsync()
    expect(t.deps.fetchMessagesCursor).toHaveBeenCalledWith('c1', { beforeSequence: 11, limit: 20 }, { keepFailed: false })
    expect(t.f.cursor.value).toMatchObject({ hasOlder: false, hasNewer: true })
    t.f.handleScroll()
    await vi.runAllTimersAsync()
    expect(t.deps.fetchMessagesCursor).toHaveBeenCalledTimes(1)
  })
})

describe('dropping files', () => {
  const t = (k: string, p?: Rec) => (p ? `${k}${JSON.stringify(p)}` : k)
  const file = (name: string) => new File(['x'], name)
  const base = { multiSelect: false, blockReason: '', folders: 0, files: [] as File[], folderNames: new Set<string>() }
  it.each([
    ['a folder with two files warns once and sends the two', { folders: 1, files: [file('dir'), file('a.txt'), file('b.png')], folderNames: new Set(['dir']) }, ['chat.dragDrop.folderIgnored{"folders":1}'], 2],
    ['a folder alone', { folders: 1, files: [file('dir')], folderNames: new Set(['dir']) }, ['chat.dragDrop.folderUnsupported'], 0],
    ['multi-select', { multiSelect: true, files: [file('a')] }, ['chat.dragDrop.unavailableInMultiSelect'], 0],
    ['blocked', { blockReason: '该群已被禁用', files: [file('a')] }, ['该群已被禁用'], 0],
    ['no named file', { files: [file('')] }, ['chat.dragDrop.noValidFiles'], 0],
  ])('%s', (_n, o, warnings, sent) => {
    const plan = planDrop({ ...base, ...o }, t)
    expect(plan.warnings).toEqual(warnings)
    expect(plan.files).toHaveLength(sent)
  })
})

describe('typing line', () => {
  it('shows for another member of this conversation and clears 4 s after the last frame', () => {
    const y = useTypingLine({ conversationId: ref('c1'), selfId: () => 'me', enabled: () => true })
    y.onTyping({ conversationId: 'c2', userId: 'u2', isTyping: true })
    y.onTyping({ conversationId: 'c1', userId: 'me', isTyping: true })
    expect(y.isTyping.value).toBe(false)
    y.onTyping({ conversationId: 'c1', userId: 'u2', isTyping: true })
    vi.advanceTimersByTime(3_000)
    y.onTyping({ conversationId: 'c1', isTyping: true, isAnonymous: true })
    vi.advanceTimersByTime(3_999)
    expect(y.isTyping.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(y.isTyping.value).toBe(false)
  })
})
