// The global search's behaviour apart from its page: debounced search and suggestions, mapping of
// the reply into the store, per-tab paging and the history.
import { ref } from 'vue'
import { useUserStore } from '@/account'
import { t } from '@/core/i18n'
import { useDisplayName, useMessageStore } from '@/messaging'
import { searchAPI } from './api'
import { searchContacts } from './contactsSource'
import { addToHistory, clearHistory, readHistory } from './history'
import { fileRow, groupRow, messageRow, pageRecord, userRow, type MessageRow, type PageRecord, type UserRow } from './rows'
import { emptyPage, useSearchStore, type SearchTab } from './searchStore'

type Rec = Record<string, unknown>
export const SEARCH_DELAY_MS = 300
export const SUGGEST_DELAY_MS = 150

export interface Suggestion {
  type: string
  id: string
  name: string
  username: string
  isBot: boolean
}

export function suggestionLabel(s: Suggestion): string {
  if (s.type === 'user') return s.isBot ? s.name || s.username : s.username || s.name
  if (s.type === 'group') return s.name || s.username
  return s.username || s.name
}

export function useGlobalSearch() {
  const store = useSearchStore()
  const user = useUserStore()
  const messages = useMessageStore()
  const names = useDisplayName()
  const suggestions = ref<Suggestion[]>([])
  const showSuggestions = ref(false)
  const history = ref<string[]>([])
  const searching = ref(false)
  const tabLoading = ref(false)
  let searchTimer: ReturnType<typeof setTimeout> | null = null
  let suggestTimer: ReturnType<typeof setTimeout> | null = null
  let searchSeq = 0
  let suggestSeq = 0

  const myId = () => (user.user?.id === undefined || user.user?.id === null ? '' : String(user.user.id))

  const userName = (u: Rec) =>
    names.resolveUserDisplayName({ userId: u.id ?? u._id, userInfo: u, fallback: '' }) || String(u.nickname ?? u.username ?? '')
  const mapUser = (u: Rec): UserRow | null => (String(u.id ?? u._id ?? '') === myId() ? null : userRow(u, userName))
  const mapMessage = (m: Rec): MessageRow =>
    messageRow(m, {
      conversation: (id) => {
        const c = messages.conversations.find((x) => x.id === id)
        return c ? { name: names.getConversationDisplayName(c as never) || c.name, avatar: c.avatar } : null
      },
      senderName: (sender, msg) => {
        const id = sender.id ?? sender._id ?? msg.senderId
        if (!id || typeof id === 'object') return ''
        const conv = messages.conversations.find((x) => x.id === String(msg.conversationId ?? ''))
        const groupId = conv && (conv.conversationType === 'group' || conv.type === 'group') ? conv.groupId || conv.targetId : undefined
        return names.resolveUserDisplayName({ userId: id, groupId, userInfo: sender, fallback: '' })
      },
      unknownUser: t('search.unknownUser'),
    })
  const mapFile = (f: Rec) => fileRow(f, (u) => (Object.keys(u).length ? userName(u) : ''))

  async function loadHistory(): Promise<void> {
    const r = await searchAPI.getSearchHistory(myId() || null, 10)
    const remote = r.success && Array.isArray(r.data) ? r.data.map((x) => (typeof x === 'string' ? x : String((x as Rec)?.keyword ?? ''))).filter(Boolean) : []
    history.value = remote.length ? remote : readHistory(myId()).slice(0, 10)
  }

  async function clearAllHistory(): Promise<void> {
    clearHistory(myId())
    history.value = []
    const r = await searchAPI.clearSearchHistory(myId() || null)
    if (!r.success) console.warn('[search] history not cleared on the service:', r.message)
  }

  async function runGlobal(keyword: string): Promise<void> {
    const k = keyword.trim()
    if (!k) return
    const seq = ++searchSeq
    store.keyword = k
    store.activeTab = 'all'
    searching.value = true
    const r = await searchAPI.globalSearch(k, myId() || null)
    if (seq !== searchSeq) return
    searching.value = false
    store.hasSearched = true
    // The results take the suggestions' place once they are in.
    showSuggestions.value = false
    const d = (r.success && r.data && typeof r.data === 'object' ? r.data : {}) as Rec
    store.setSections({
      users: pageRecord<UserRow>(d.users, mapUser),
      groups: pageRecord(d.groups, groupRow),
      messages: pageRecord(d.messages, mapMessage),
      files: pageRecord(d.files, mapFile),
      articles: pageRecord(d.articles),
    })
    if (myId()) addToHistory(myId(), k)
    void loadHistory()
  }

  async function runSuggestions(keyword: string): Promise<void> {
    const seq = ++suggestSeq
    const r = await searchAPI.getSuggestions(keyword, undefined, 8)
    if (seq !== suggestSeq) return
    suggestions.value = (r.success && Array.isArray(r.data) ? r.data : [])
      .filter((x): x is Rec => !!x && typeof x === 'object')
      .map((x) => ({
        type: String(x.type ?? ''),
        id: String(x.id ?? ''),
        name: String(x.name ?? ''),
        username: String(x.username ?? ''),
        isBot: x.is_bot === true || x.isBot === true,
      }))
  }

  function cancelTimers(): void {
    if (searchTimer) clearTimeout(searchTimer)
    if (suggestTimer) clearTimeout(suggestTimer)
    searchTimer = suggestTimer = null
  }

  /** Each keystroke: clears on empty, else schedules the search and the suggestions. */
  function onInput(keyword: string): void {
    cancelTimers()
    if (!keyword.trim()) {
      searchSeq++
      suggestSeq++
      suggestions.value = []
      showSuggestions.value = false
      searching.value = false
      store.clear()
      return
    }
    showSuggestions.value = true
    searchTimer = setTimeout(() => void runGlobal(keyword), SEARCH_DELAY_MS)
    suggestTimer = setTimeout(() => void runSuggestions(keyword.trim()), SUGGEST_DELAY_MS)
  }

  /** A chosen keyword (suggestion, history, the first row) searches at once. */
  function searchNow(keyword: string): Promise<void> {
    cancelTimers()
    showSuggestions.value = false
    return runGlobal(keyword)
  }

  const LIMIT = 20
  async function loadTab(tab: Exclude<SearchTab, 'all'>, append = false): Promise<void> {
    const k = store.keyword
    if (!k || tabLoading.value) return
    const current = { users: store.usersPage, groups: store.groupsPage, messages: store.messagesPage, files: store.filesPage }[tab] as PageRecord<unknown>
    if (!append && current.limit === LIMIT) return
    if (append && current.page >= current.totalPages) return
    const page = append ? current.page + 1 : 1
    tabLoading.value = true
    try {
      const uid = myId() || null
      const r =
        tab === 'users'
          ? await searchAPI.searchUsers(k, { page, limit: LIMIT })
          : tab === 'groups'
            ? await searchAPI.searchGroups(k, { userId: uid, page, limit: LIMIT })
            : tab === 'messages'
              ? await searchAPI.searchMessages({ keyword: k, page, limit: LIMIT })
              : await searchAPI.searchFiles(k, { userId: uid, page, limit: LIMIT })
      // A failed page leaves the tab as it was; so does a reply for an older keyword.
      if (!r.success || k !== store.keyword) return
      const section = r.data as Rec
      const join = <T>(next: PageRecord<T>, prev: PageRecord<T>): PageRecord<T> => (append ? { ...next, data: [...prev.data, ...next.data] } : next)
      if (tab === 'users') {
        store.usersPage = join(pageRecord<UserRow>(section, mapUser), store.usersPage)
        store.userResults = store.usersPage.data
      } else if (tab === 'groups') {
        store.groupsPage = join(pageRecord(section, groupRow), store.groupsPage)
        store.groupResults = store.groupsPage.data
      } else if (tab === 'messages') {
        store.messagesPage = join(pageRecord(section, mapMessage), store.messagesPage)
        store.messageResults = store.messagesPage.data
      } else {
        store.filesPage = join(pageRecord(section, mapFile), store.filesPage)
        store.fileResults = store.filesPage.data
      }
    } finally {
      tabLoading.value = false
    }
  }

  function splitUsers(list: readonly UserRow[]) {
    const c = searchContacts()
    const friends = list.filter((u) => c.isFriend(u.id))
    const colleagues = list.filter((u) => !c.isFriend(u.id) && c.isColleague(u.id))
    const others = list.filter((u) => !c.isFriend(u.id) && !c.isColleague(u.id))
    return { friends, colleagues, others }
  }

  function userTag(s: Suggestion): string {
    if (s.type === 'group') return t('search.tagGroup')
    if (s.isBot) return t('search.tagBot')
    if (searchContacts().isFriend(s.id)) return t('search.tagFriend')
    if (searchContacts().isColleague(s.id)) return t('search.tagColleague')
    return t('search.tagUser')
  }

  return {
    store,
    suggestions,
    showSuggestions,
    history,
    searching,
    tabLoading,
    onInput,
    searchNow,
    loadTab,
    loadHistory,
    clearAllHistory,
    splitUsers,
    userTag,
    cancelTimers,
    emptyPage,
  }
}
