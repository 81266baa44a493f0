import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { registerCurrentUser } from '@/core/currentUser'
import { HISTORY_MAX_AGE_MS, historyKeyOf, useHistoryStore } from './historyStore'

const conv = (id: string) => ({ type: 'conversation' as const, conversationId: id, name: id })

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  registerCurrentUser(() => ({ id: 'u1' }))
  vi.useFakeTimers()
  vi.setSystemTime(new Date('2026-05-10T12:00:00'))
})
afterEach(() => {
  vi.useRealTimers()
  registerCurrentUser(null)
})

describe('history store', () => {
  it('keeps one entry per conversation, moved to the front with the new time', () => {
    const h = useHistoryStore()
    h.addRecord(conv('a'))
    h.addRecord(conv('b'))
    vi.advanceTimersByTime(5000)
    h.addRecord(conv('a'))
    expect(h.records.map((e) => e.conversationId)).toEqual(['a', 'b'])
    expect(h.records[0].visitTime).toBe(Date.now())
    expect(JSON.parse(localStorage.getItem(historyKeyOf('u1'))!)).toHaveLength(2)
  })

  it('drops entries older than 30 days on load and keeps the newest 100', () => {
    const now = Date.now()
    localStorage.setItem(
      historyKeyOf('u1'),
      JSON.stringify([
        { id: 'old', type: 'file', data: { id: 'f' }, name: 'f', visitTime: now - HISTORY_MAX_AGE_MS - 60_000 },
        { id: 'new', type: 'file', data: { id: 'g' }, name: 'g', visitTime: now - HISTORY_MAX_AGE_MS + 60_000 },
      ]),
    )
    const h = useHistoryStore()
    h.loadForUser('u1')
    expect(h.records.map((e) => e.id)).toEqual(['new'])
    for (let i = 0; i < 100; i++) h.addRecord(conv(`c${i}`))
    expect(h.records).toHaveLength(100)
    expect(h.records.some((e) => e.id === 'new')).toBe(false)
  })

  it('loads the signed-in user first and saves nothing without one', () => {
    localStorage.setItem(historyKeyOf('u1'), JSON.stringify([{ id: 'x', type: 'moment', data: { id: 'm' }, name: 'm', visitTime: Date.now() - 1000 }]))
    const h = useHistoryStore()
    h.addRecord(conv('a'))
    expect(h.records.map((e) => e.id.split('_')[0])).toEqual(['conversation', 'x'])
    h.reset()
    registerCurrentUser(null)
    h.addRecord(conv('b'))
    expect(h.records).toEqual([])
    expect(JSON.parse(localStorage.getItem(historyKeyOf('u1'))!)).toHaveLength(2)
  })

  it('groups by local midnight and clears one type', () => {
    const h = useHistoryStore()
    h.addRecord(conv('a'))
    h.addRecord({ type: 'file', data: { id: 'f' }, name: 'f' })
    expect(h.groupedRecords.today).toHaveLength(2)
    h.clearRecords('file')
    expect(h.getRecordsByType('all').map((e) => e.type)).toEqual(['conversation'])
  })
})
