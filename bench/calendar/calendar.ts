// The real Calendar page over N kept events spread over a year: the month view painted after the
// route change to it, then a change to the next month. Results land on window.__bench.
import { createApp, h, nextTick } from 'vue'
import { createPinia } from 'pinia'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { i18n } from '@/core/i18n'
import { registerCurrentUser } from '@/core/currentUser'
import Calendar from '@/calendar/pages/Calendar.vue'

declare global {
  interface Window {
    __bench?: Record<string, number> | { error: string }
  }
}

const N = Number(new URLSearchParams(location.search).get('events') ?? 10_000)
const hex = (n: number) => n.toString(16).padStart(24, '0')
const LABELS = ['work', 'meeting', 'important', 'personal', 'travel', '']
const COLORS = ['#007AFF', '#34C759', '#FF3B30', '#AF52DE', '#FF9500', '#007AFF']

function seed(): void {
  const now = Date.now()
  const yearAgo = now - 183 * 86_400_000
  const events = Array.from({ length: N }, (_, i) => {
    const start = yearAgo + Math.floor((i / N) * 366 * 86_400_000) + (i % 7) * 3_600_000
    return {
      id: hex(i + 1),
      title: `Event ${i}`,
      description: '',
      startAt: new Date(start).toISOString(),
      endAt: new Date(start + (30 + (i % 5) * 30) * 60_000).toISOString(),
      timezone: '',
      labelId: LABELS[i % LABELS.length],
      color: COLORS[i % COLORS.length],
      location: '',
      meetingLink: '',
      attachments: [],
      attendees: [],
      anchorMessageId: '',
      updatedAt: new Date(start).toISOString(),
      version: 1,
    }
  })
  const today = new Date().toISOString().slice(0, 10)
  localStorage.setItem(
    'calendar_store',
    JSON.stringify({ bench: { viewMode: 'month', cursorDateISO: today, selectedDateISO: today, activeLabelIds: [], events, pendingOps: [] } }),
  )
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()))
async function painted(check: () => boolean): Promise<void> {
  await nextTick()
  for (let i = 0; i < 5000 && !check(); i++) await frame()
  if (!check()) throw new Error('timed out')
  await frame()
}

async function run(): Promise<Record<string, number>> {
  localStorage.clear()
  seed()
  registerCurrentUser(() => ({ id: 'bench' }))
  const Empty = { render: () => h('div', { id: 'empty' }) }
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: Empty },
      { path: '/calendar', name: 'Calendar', component: Calendar },
      { path: '/calendar/new', name: 'CalendarNew', component: Empty },
      { path: '/calendar/detail/:id', name: 'CalendarDetail', component: Empty },
      { path: '/calendar-reminders', name: 'CalendarReminders', component: Empty },
    ],
  })
  const app = createApp({ render: () => h(RouterView) })
  app.use(createPinia()).use(i18n).use(router)
  await router.push('/')
  app.mount('#app')
  await painted(() => !!document.getElementById('empty'))

  let t0 = performance.now()
  await router.push('/calendar')
  await painted(() => document.querySelectorAll('.calendar-month__cell').length >= 28)
  const monthMs = performance.now() - t0
  const title = () => document.querySelector('.calendar-page__title')?.textContent ?? ''
  const before = title()
  t0 = performance.now()
  ;(document.querySelectorAll('.calendar-page__nav .calendar-page__icon')[1] as HTMLElement).click()
  await painted(() => title() !== before)
  const monthChangeMs = performance.now() - t0
  return { monthMs, monthChangeMs, dots: document.querySelectorAll('.calendar-month__dot').length }
}

run()
  .then((r) => (window.__bench = r))
  .catch((e) => (window.__bench = { error: e instanceof Error ? e.message : String(e) }))
