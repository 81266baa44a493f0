// The global search's state, kept while the page is away so a return shows the same search.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { FileRow, GroupRow, MessageRow, PageRecord, UserRow } from './rows'

export type SearchTab = 'all' | 'users' | 'groups' | 'messages' | 'files'

const empty = <T>(): PageRecord<T> => ({ data: [], page: 1, limit: 5, total: 0, totalPages: 0 })

export const useSearchStore = defineStore('search', () => {
  const keyword = ref('')
  const hasSearched = ref(false)
  const activeTab = ref<SearchTab>('all')
  const userResults = ref<UserRow[]>([])
  const groupResults = ref<GroupRow[]>([])
  const messageResults = ref<MessageRow[]>([])
  const fileResults = ref<FileRow[]>([])
  const articleResults = ref<Record<string, unknown>[]>([])
  const usersPage = ref<PageRecord<UserRow>>(empty())
  const groupsPage = ref<PageRecord<GroupRow>>(empty())
  const messagesPage = ref<PageRecord<MessageRow>>(empty())
  const filesPage = ref<PageRecord<FileRow>>(empty())
  const articlesPage = ref<PageRecord<Record<string, unknown>>>(empty())

  function setSections(s: {
    users: PageRecord<UserRow>
    groups: PageRecord<GroupRow>
    messages: PageRecord<MessageRow>
    files: PageRecord<FileRow>
    articles?: PageRecord<Record<string, unknown>>
  }): void {
    usersPage.value = s.users
    userResults.value = s.users.data
    groupsPage.value = s.groups
    groupResults.value = s.groups.data
    messagesPage.value = s.messages
    messageResults.value = s.messages.data
    filesPage.value = s.files
    fileResults.value = s.files.data
    articlesPage.value = s.articles ?? empty()
    articleResults.value = articlesPage.value.data
  }

  function clearResults(): void {
    setSections({ users: empty(), groups: empty(), messages: empty(), files: empty() })
  }

  function clear(): void {
    keyword.value = ''
    hasSearched.value = false
    activeTab.value = 'all'
    clearResults()
  }

  return {
    keyword,
    hasSearched,
    activeTab,
    userResults,
    groupResults,
    messageResults,
    fileResults,
    articleResults,
    usersPage,
    groupsPage,
    messagesPage,
    filesPage,
    articlesPage,
    setSections,
    clearResults,
    clear,
  }
})

export const emptyPage = empty
