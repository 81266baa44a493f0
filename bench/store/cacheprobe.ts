import { offlineCache } from '@/messaging/cache'
declare global { interface Window { __probe?: unknown } }
async function probe() {
  offlineCache.setCurrentUserId('me')
  await offlineCache.clearAll()
  const recs = (c: number, n: number) => Array.from({ length: n }, (_, i) => ({ id: `c${c}-m${i}`, conversationId: `c${c}`, senderId: 'p', content: `backlog message ${i}: the quick brown fox`, messageType: 'text', timestamp: Date.now() + i, status: 'sent', metadata: { sequence: i }, sender: { id: 'p', name: 'Peer' } }))
  const out: Record<string, number> = {}
  let t = performance.now()
  for (let c = 0; c < 20; c++) await offlineCache.saveMessages(`c${c}`, recs(c, 500))
  out.wrapper20x500 = performance.now() - t
  await offlineCache.clearAll()
  t = performance.now()
  await Promise.all(Array.from({ length: 20 }, (_, c) => offlineCache.saveMessages(`c${c}`, recs(c, 500))))
  out.parallel20x500 = performance.now() - t
  // raw IDB, one transaction
  const db: IDBDatabase = await new Promise((res, rej) => { const r = indexedDB.open('veim-cache'); r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error) })
  const all = Array.from({ length: 20 }, (_, c) => recs(c + 100, 500)).flat()
  t = performance.now()
  await new Promise<void>((res, rej) => { const tx = db.transaction('messages', 'readwrite'); const s = tx.objectStore('messages'); for (const r of all) s.put(r); tx.oncomplete = () => res(); tx.onerror = () => rej(tx.error) })
  out.raw1x10000 = performance.now() - t
  t = performance.now()
  await new Promise<void>((res, rej) => { const tx = db.transaction('messages', 'readwrite', { durability: 'relaxed' }); const s = tx.objectStore('messages'); for (const r of all) s.put({ ...r, id: r.id + 'x' }); tx.oncomplete = () => res(); tx.onerror = () => rej(tx.error) })
  out.rawRelaxed1x10000 = performance.now() - t
  window.__probe = out
}
probe().catch((e) => (window.__probe = { error: String(e) }))
