// The contact store as start-up steps and other features reach it without carrying its code in
// the first screen: the store once loaded (reactively, else null), and a loader of it.
import { loadedPart } from '@/core/loadedParts'
import type { useContactStore } from './contactStore'

export const loadedContactStore = () => loadedPart<typeof useContactStore>('contactStore')?.() ?? null

export const loadContactStore = () => import('./contactStore').then((m) => m.useContactStore())
