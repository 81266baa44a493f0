// Process trees as the benches read them: memory per process (USS, RSS, PSS) and whether a
// process maps the software GL stack.
import { execFileSync } from 'node:child_process'
import { readFileSync } from 'node:fs'

/** The pid and every descendant of it. */
export function tree(pid) {
  const out = [pid]
  for (let i = 0; i < out.length; i++) {
    try {
      const kids = execFileSync('pgrep', ['-P', String(out[i])]).toString().trim().split('\n').filter(Boolean)
      out.push(...kids.map(Number))
    } catch {}
  }
  return out
}

// A short name: the executable, and Chromium's --type= for its helpers.
function nameOf(pid) {
  try {
    let argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean)
    // Chromium's helpers rewrite their command line as one string.
    if (argv.length === 1) argv = argv[0].split(' ')
    const exe = (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() || argv[0]).split('/').pop()
    const type = argv.find((a) => a.startsWith('--type='))
    const sub = argv.find((a) => a.startsWith('--utility-sub-type='))
    return type ? `${exe} ${type.slice(7)}${sub ? `(${sub.split('.').pop()})` : ''}` : exe
  } catch {
    return String(pid)
  }
}

/**
 * Memory of one process in KiB: USS (its private pages), RSS and PSS; null once it is gone.
 * `dirty` is the part of USS the process wrote itself (its heaps, stacks, buffers): USS also holds
 * clean pages of files it maps (its executable's code), which count as private only while no other
 * process on the machine maps them, so USS moves when another instance of the same program starts
 * or ends; `dirty` does not.
 */
export function processMemory(pid) {
  try {
    const t = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
    const kb = (k) => Number(new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(t)?.[1] ?? 0)
    return { uss: kb('Private_Clean') + kb('Private_Dirty'), dirty: kb('Private_Dirty'), rss: kb('Rss'), pss: kb('Pss') }
  } catch {
    return null
  }
}

/** Whether the process maps Mesa's LLVM and its software rasteriser. */
export function glStack(pid) {
  try {
    const maps = readFileSync(`/proc/${pid}/maps`, 'utf8')
    return { llvm: /libLLVM/.test(maps), swrast: /swrast|libgallium|kms_swrast/.test(maps) }
  } catch {
    return { llvm: false, swrast: false }
  }
}

/** The process tree's memory in MiB, summed, and each process's own line. */
export function treeMemory(pid) {
  const procs = []
  const sum = { ussMiB: 0, dirtyMiB: 0, rssMiB: 0, pssMiB: 0 }
  for (const p of tree(pid)) {
    const m = processMemory(p)
    if (!m) continue
    procs.push({ pid: p, name: nameOf(p), ...m, gl: glStack(p) })
    sum.ussMiB += m.uss / 1024
    sum.dirtyMiB += m.dirty / 1024
    sum.rssMiB += m.rss / 1024
    sum.pssMiB += m.pss / 1024
  }
  return { ...sum, procs }
}

/** One line per process: memory and the GL libraries it maps. */
export function describeTree(procs) {
  const mib = (k) => (k / 1024).toFixed(1).padStart(7)
  return procs.map((p) =>
    `    ${p.name.slice(0, 34).padEnd(34)} USS ${mib(p.uss)}  RSS ${mib(p.rss)}  PSS ${mib(p.pss)} MiB` +
    `   libLLVM ${p.gl.llvm ? 'mapped' : 'no'}, swrast ${p.gl.swrast ? 'mapped' : 'no'}`)
}

export const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)] }
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
