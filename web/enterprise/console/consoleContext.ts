// What the console shell shares with its pages: the current enterprise, the department tree and
// ranks, refresh counters pages watch, and the refresh itself (one run per enterprise at a time).
import { inject, provide, reactive, type InjectionKey } from 'vue'
import type { Rec } from '../listReading'

export interface ConsoleContext {
  departments: Rec[]
  ranks: Rec[]
  counters: { members: number; departments: number; ranks: number }
  disabled: boolean
  refresh(): Promise<void>
  refreshRanks(): Promise<void>
}

const KEY: InjectionKey<ConsoleContext> = Symbol('enterpriseConsole')

export function provideConsole(ctx: Omit<ConsoleContext, 'departments' | 'ranks' | 'counters' | 'disabled'>): ConsoleContext {
  const state = reactive({ departments: [], ranks: [], counters: { members: 0, departments: 0, ranks: 0 }, disabled: false, ...ctx }) as ConsoleContext
  provide(KEY, state)
  return state
}

/** Outside the console (a page opened on its own) a quiet stand-in. */
export function useConsole(): ConsoleContext {
  return (
    inject(KEY, null) ??
    (reactive({
      departments: [],
      ranks: [],
      counters: { members: 0, departments: 0, ranks: 0 },
      disabled: false,
      refresh: async () => undefined,
      refreshRanks: async () => undefined,
    }) as ConsoleContext)
  )
}

/** Departments in depth-first order, each with its depth (children sorted by key, then name). */
export function flattenTree(list: readonly Rec[], skip?: string): { d: Rec; depth: number }[] {
  const out: { d: Rec; depth: number }[] = []
  const sorted = (xs: readonly Rec[]) =>
    [...xs].sort((a, b) => Number(a.sortOrder ?? 0) - Number(b.sortOrder ?? 0) || String(a.name ?? '').localeCompare(String(b.name ?? ''), 'zh-CN'))
  const walk = (xs: readonly Rec[], depth: number) => {
    for (const d of sorted(xs)) {
      if (skip && String(d.id) === skip) continue
      out.push({ d, depth })
      if (Array.isArray(d.children)) walk(d.children as Rec[], depth + 1)
    }
  }
  walk(list, 0)
  return out
}

/**
 * A department or rank change: runs it, toasts, bumps the page's counter and refreshes the shell;
 * a failure toasts the message or the fallback. Answers whether it went through.
 */
export async function saveInConsole(
  shell: ConsoleContext,
  counter: keyof ConsoleContext['counters'],
  work: () => Promise<unknown>,
  toast: { success(text: string): void; error(text: string): void },
  okText: string,
  failText: string,
): Promise<boolean> {
  try {
    await work()
    toast.success(okText)
    shell.counters[counter]++
    void shell.refresh()
    return true
  } catch (e) {
    toast.error((e instanceof Error && e.message) || failText)
    return false
  }
}
