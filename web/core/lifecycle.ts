/*
 * The session and start-up lifecycle: the one place where start-up, sign-in, account change and
 * sign-out are announced. The frame and the account feature run the phases; every feature that
 * takes part subscribes from its own folder. Subscribers of a phase run one after another in
 * ascending `order` (equal orders in the order they subscribed); each runs isolated, so one that
 * fails is logged and the others still run.
 *
 * Phases, who runs them, and the orders that are fixed:
 *
 *   starting         entry, before the application is created; awaited.
 *                    10 token storage mode, 20 legacy tokens.
 *   rootSetup        root view set-up, before it mounts (badge getters, session chrome watcher,
 *                    network monitoring, haptics); synchronous.
 *   rootMounted      root view mounted; awaited step by step. The root view's own steps take
 *                    10 host probe, 30 appearance, 40 toast container, 50 keyboard, 60 app store,
 *                    120 context menu, 140 start-up announcement, 160 mobile status bar,
 *                    170 terms. Features: 20 tray, 70 session check (70 user, 71 badge sync,
 *                    72 first conversations; only when `restoringSession`), 80 message listeners,
 *                    100 incoming calls, 110 call history handling, 130 notification permission,
 *                    150 update checks, 160 haptics and push.
 *   rootUnmounted    root view unmounted (tray disposal); synchronous.
 *   userLoaded       the service returned the signed-in user, before the approval gate
 *                    (5 offline cache user, browse history); awaited.
 *   signedIn         the user is loaded and not waiting for approval: 10 realtime connection,
 *                    20 badge summary, 30 customer-service area, 40 settings, 60 cache optimiser.
 *   accountLeaving   the held account is about to be left for another one (switch, another
 *                    sign-in): remember its per-account state (a switch also holds the badge
 *                    sync until accountEntering); synchronous.
 *   sessionClosing   the held session ends or is left: close its connections (90 offline cache
 *                    user back to anonymous); synchronous.
 *   accountChanged   empty everything held for the account, in this order: 10 message (and the
 *                    conversation details),
 *                    20 contact, 30 badgeSummary, 40 enterprise, 50 history, 60 customerService,
 *                    70 settings, 80 attendance locks; synchronous.
 *   accountEntering  a switch applied the target account's tokens, before its user loads;
 *                    synchronous.
 *   accountSwitched  a switch finished loading the target: 10 reconnect, 15 account link (the
 *                    account feature's own step), 20 other accounts' badges.
 *   signingOut       sign-out starts; the departing token still works (push token); awaited.
 *   signedOut        the departing account was removed from this device (its badge cache);
 *                    synchronous, before the local session is cleared.
 *
 * Adding a feature: create web/<feature>/ with api.ts, its store, pages/ and an index.ts, and
 * put its start-up in web/<feature>/setup.ts, for example
 *
 *   onPhase('accountChanged', () => useThingStore().reset(), { order: 90, name: 'thing' })
 *   onPhase('signedIn', () => useThingStore().load(), { order: 60, name: 'thing' })
 *
 * The entry imports every web/<feature>/setup.ts before the application starts, so the only
 * file outside the folder that changes is the route table (app/routes.ts) for its pages. A
 * feature that draws over every page registers its component with core/overlays.ts from the
 * same setup.ts; one that publishes app-wide events declares them on `AppEvents` from its own
 * folder (core/events.ts).
 */
import type { User } from '@/models/user'

export interface RootMountContext {
  /** Inside the desktop shell or a mobile shell. */
  inShell: boolean
  /** A mobile user agent. */
  mobileAgent: boolean
  /** A token is held and the page is not a sign-in page: the stored session resumes. */
  restoringSession: boolean
}

export interface LifecyclePhases {
  starting: undefined
  rootSetup: undefined
  rootMounted: RootMountContext
  rootUnmounted: undefined
  userLoaded: { user: User }
  signedIn: { user: User }
  accountLeaving: { userId: string; reason: 'signIn' | 'switch' }
  sessionClosing: undefined
  accountChanged: undefined
  accountEntering: { userId: string }
  accountSwitched: { userId: string }
  signingOut: { userId: string }
  signedOut: { userId: string }
}

export type Phase = keyof LifecyclePhases
export type PhaseHandler<K extends Phase> = (payload: LifecyclePhases[K]) => unknown

export interface PhaseStep<K extends Phase> {
  order: number
  name: string
  run: PhaseHandler<K>
}

interface Entry {
  order: number
  name: string
  run: (payload: unknown) => unknown
  seq: number
}

const subscribers = new Map<Phase, Entry[]>()
let seq = 0

/** Subscribes to a phase; returns the unsubscribe function. */
export function onPhase<K extends Phase>(phase: K, run: PhaseHandler<K>, opts: { order: number; name: string }): () => void {
  const entry: Entry = { order: opts.order, name: opts.name, run: run as (p: unknown) => unknown, seq: seq++ }
  const list = subscribers.get(phase) ?? []
  list.push(entry)
  subscribers.set(phase, list)
  return () => {
    const current = subscribers.get(phase)
    if (current) subscribers.set(phase, current.filter((e) => e !== entry))
  }
}

function steps<K extends Phase>(phase: K, local: PhaseStep<K>[]): Entry[] {
  const own = local.map((s) => ({ order: s.order, name: s.name, run: s.run as (p: unknown) => unknown, seq: -1 }))
  return [...(subscribers.get(phase) ?? []), ...own].sort((a, b) => a.order - b.order || a.seq - b.seq)
}

function report(phase: Phase, name: string, error: unknown): void {
  console.warn(`[lifecycle] ${phase}: ${name} failed:`, error instanceof Error ? error.message : String(error))
}

/**
 * Runs a phase, awaiting each step before the next. `local` adds the caller's own steps, placed
 * among the subscribers by their order.
 */
export async function runPhase<K extends Phase>(phase: K, payload: LifecyclePhases[K], local: PhaseStep<K>[] = []): Promise<void> {
  for (const step of steps(phase, local)) {
    try {
      await step.run(payload)
    } catch (e) {
      report(phase, step.name, e)
    }
  }
}

/** Runs a phase synchronously: a step that returns a promise is not awaited (its failure is logged). */
export function runPhaseNow<K extends Phase>(phase: K, payload: LifecyclePhases[K], local: PhaseStep<K>[] = []): void {
  for (const step of steps(phase, local)) {
    try {
      const out = step.run(payload)
      if (out && typeof (out as Promise<unknown>).then === 'function') {
        ;(out as Promise<unknown>).catch((e) => report(phase, step.name, e))
      }
    } catch (e) {
      report(phase, step.name, e)
    }
  }
}

/** The subscribers of a phase by name, in running order (diagnostics and tests). */
export function phaseSteps(phase: Phase): string[] {
  return steps(phase, []).map((s) => s.name)
}
