// The people pickers of group creation and adding members: the user's contacts read once, and a
// debounced user search whose reply counts only while its text is still in the field.
import { ref, shallowRef, watch, type Ref } from 'vue'
import { userAPI } from '@/account'

type Rec = Record<string, unknown>

export interface Person {
  id: string
  name: string
  username: string
  avatar: string
  isBot: boolean
}

export function toPerson(r: Rec): Person | null {
  const id = String(r.id ?? r._id ?? r.userId ?? '')
  if (!id) return null
  const name = String(r.remark || r.nickname || r.name || r.username || id)
  return { id, name, username: String(r.username ?? ''), avatar: String(r.avatar ?? ''), isBot: Boolean(r.isBot ?? r.is_bot) }
}

/** `colleagues` and `friends` of the contact list without duplicates, or a plain list. */
export function contactsOf(data: unknown): Person[] {
  const d = (data ?? {}) as Rec
  const raw: unknown[] = Array.isArray(data) ? data : [...(Array.isArray(d.colleagues) ? d.colleagues : []), ...(Array.isArray(d.friends) ? d.friends : []), ...(Array.isArray(d.contacts) ? d.contacts : [])]
  const seen = new Set<string>()
  const out: Person[] = []
  for (const r of raw) {
    const p = r && typeof r === 'object' ? toPerson(r as Rec) : null
    if (p && !seen.has(p.id)) {
      seen.add(p.id)
      out.push(p)
    }
  }
  return out
}

export function usePeopleSearch(keyword: Ref<string>, scope: 'contacts' | 'all', delayMs: number, includeBots = false) {
  const results = shallowRef<Person[] | null>(null)
  const searching = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  watch(keyword, (text) => {
    clearTimeout(timer)
    if (!text.trim()) {
      results.value = null
      return
    }
    timer = setTimeout(async () => {
      searching.value = true
      const r = await userAPI.searchUsers(text.trim(), scope, { includeBots })
      if (text !== keyword.value) return
      searching.value = false
      const d = (r.data ?? {}) as Rec
      const list = Array.isArray(r.data) ? r.data : Array.isArray(d.users) ? d.users : Array.isArray(d.list) ? d.list : []
      results.value = (list as Rec[]).map(toPerson).filter((p): p is Person => !!p)
    }, delayMs)
  })
  return { results, searching, stop: () => clearTimeout(timer) }
}

/** Initial letter groups: A–Z upper-cased, everything else under "#", "#" last. */
export function letterGroups(people: readonly Person[]): { letter: string; people: Person[] }[] {
  const map = new Map<string, Person[]>()
  for (const p of people) {
    const first = (p.name[0] ?? '').toUpperCase()
    const letter = /^[A-Z]$/.test(first) ? first : '#'
    map.set(letter, [...(map.get(letter) ?? []), p])
  }
  return [...map.entries()]
    .sort(([a], [b]) => (a === '#' ? 1 : b === '#' ? -1 : a.localeCompare(b)))
    .map(([letter, people]) => ({ letter, people }))
}
