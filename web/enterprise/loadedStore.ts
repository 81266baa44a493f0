// The enterprise store as start-up steps and other features reach it without carrying its code in
// the first screen: the store once loaded (reactively, else null), and a loader of it.
import { loadedPart } from '@/core/loadedParts'
import type { useEnterpriseStore } from './enterpriseStore'

export const loadedEnterpriseStore = () => loadedPart<typeof useEnterpriseStore>('enterpriseStore')?.() ?? null

export const loadEnterpriseStore = () => import('./enterpriseStore').then((m) => m.useEnterpriseStore())
