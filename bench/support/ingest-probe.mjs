// What the ingest benches read inside a page, the same on the floor page and on the app, as an
// init script (Playwright's addInitScript(ingestProbe, { n, tail })) so it is in place before any
// page code runs:
//   - every WebSocket the page opens: when the first and the last backlog frame (`type` message)
//     arrived, in a listener added before the page's own, and the arrival of the last `tail`
//     frames; every `message.delivered` the page sends and when the last went
//   - IndexedDB records put into a `messages` store from the first backlog frame on (or from the
//     last `reset()`, for a page whose socket is held by a worker the probe does not see), counted
//     when their transaction commits, and when the count first reached `n`
//   - long tasks (start, duration)
//   - on request (`watch`), from one animation frame to the next, when each conversation row of
//     the list first shows a given text in its preview
// Everything lands in `window.__ingest.state()`; `reset()` starts a new ingest.
export function ingestProbe({ n, tail }) {
  const fresh = () => ({ frames: 0, first: 0, lastFrame: 0, acks: 0, lastAck: 0, committed: 0, storedAt: 0, tasks: [], arrivals: new Array(tail).fill(0), seen: [] })
  let st = fresh()
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) st.tasks.push([e.startTime, e.duration])
  }).observe({ type: 'longtask' })

  const onMessage = (e) => {
    if (typeof e.data !== 'string' || !e.data.endsWith('"type":"message"}')) return
    const i = st.frames++
    const t = performance.now()
    if (i === 0) st.first = t
    st.lastFrame = t
    if (i >= n - tail) st.arrivals[i - (n - tail)] = t
  }
  const Native = window.WebSocket
  window.WebSocket = class ProbedSocket extends Native {
    constructor(...args) {
      super(...args)
      this.addEventListener('message', onMessage)
    }
    send(data) {
      if (typeof data === 'string' && data.includes('"message.delivered"')) {
        st.acks++
        st.lastAck = performance.now()
      }
      return super.send(data)
    }
  }

  const put = IDBObjectStore.prototype.put
  const puts = new WeakMap()
  IDBObjectStore.prototype.put = function (...args) {
    if ((st.first || st.armed) && this.name === 'messages') {
      const tx = this.transaction
      const k = puts.get(tx)
      puts.set(tx, (k ?? 0) + 1)
      if (k === undefined) {
        const ingest = st
        tx.addEventListener('complete', () => {
          ingest.committed += puts.get(tx)
          if (ingest.committed >= n && !ingest.storedAt) ingest.storedAt = performance.now()
        })
      }
    }
    return put.apply(this, args)
  }

  window.__ingest = {
    state: () => st,
    reset() {
      st = { ...fresh(), armed: true }
    },
    /** expect: [{ id: conversation id, text }]; st.seen[k] is when row k first showed its text. */
    watch(expect) {
      const ingest = st
      ingest.seen = expect.map(() => 0)
      const check = () => {
        const previews = new Map()
        for (const row of document.querySelectorAll('[data-conversation-id]')) {
          previews.set(row.dataset.conversationId, row.querySelector('[data-test=conversation-preview]')?.textContent ?? '')
        }
        let left = 0
        expect.forEach((e, k) => {
          if (ingest.seen[k]) return
          if ((previews.get(e.id) ?? '').includes(e.text)) ingest.seen[k] = performance.now()
          else left++
        })
        if (left && ingest === st) requestAnimationFrame(check)
      }
      requestAnimationFrame(check)
    },
  }
}

/** The longest task that overlapped [from, to], in ms (0: none over 50 ms). */
export function longestTaskIn(tasks, from, to) {
  let longest = 0
  for (const [start, duration] of tasks) if (start + duration >= from && start <= to) longest = Math.max(longest, duration)
  return longest
}
