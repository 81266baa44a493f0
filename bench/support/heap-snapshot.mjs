// The renderer's JavaScript heap as Chromium's debugging protocol reports it: the heap's use, the
// DOM's counters, and a heap snapshot summed by constructor so two readings can be compared.

/** Heap use (after a collection) and the DOM counters of the page behind `cdp`. */
export async function jsHeap(cdp) {
  await cdp.send('HeapProfiler.collectGarbage')
  const { usedSize, totalSize } = await cdp.send('Runtime.getHeapUsage')
  const dom = await cdp.send('Memory.getDOMCounters').catch(() => ({}))
  return { usedMiB: usedSize / 1048576, totalMiB: totalSize / 1048576, nodes: dom.nodes, listeners: dom.jsEventListeners, documents: dom.documents }
}

/** A heap snapshot summed by constructor (objects) or by kind (strings, code, arrays…): count and self size in bytes. */
export async function heapByConstructor(cdp) {
  const chunks = []
  const onChunk = (e) => chunks.push(e.chunk)
  cdp.on('HeapProfiler.addHeapSnapshotChunk', onChunk)
  try {
    await cdp.send('HeapProfiler.enable')
    await cdp.send('HeapProfiler.collectGarbage')
    await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false, captureNumericValue: false })
  } finally {
    cdp.off('HeapProfiler.addHeapSnapshotChunk', onChunk)
  }
  const snap = JSON.parse(chunks.join(''))
  const meta = snap.snapshot.meta
  const fields = meta.node_fields
  const width = fields.length
  const typeAt = fields.indexOf('type')
  const nameAt = fields.indexOf('name')
  const sizeAt = fields.indexOf('self_size')
  const types = meta.node_types[typeAt]
  const { nodes, strings } = snap
  const sums = new Map()
  for (let i = 0; i < nodes.length; i += width) {
    const type = types[nodes[i + typeAt]]
    const key = type === 'object' || type === 'native' ? strings[nodes[i + nameAt]] : `(${type})`
    const s = sums.get(key) ?? { count: 0, bytes: 0 }
    s.count++
    s.bytes += nodes[i + sizeAt]
    sums.set(key, s)
  }
  return sums
}

/** The constructors that grew most between two summaries, largest growth first. */
export function heapGrowth(before, after, top = 10) {
  const rows = []
  for (const [key, a] of after) {
    const b = before.get(key) ?? { count: 0, bytes: 0 }
    rows.push({ key, count: a.count - b.count, bytes: a.bytes - b.bytes })
  }
  for (const [key, b] of before) if (!after.has(key)) rows.push({ key, count: -b.count, bytes: -b.bytes })
  return rows.sort((x, y) => y.bytes - x.bytes).slice(0, top)
}
