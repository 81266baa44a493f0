// Files dragged onto the conversation: the overlay with what the drag carries, and what a drop
// sends or refuses.
import { computed, ref } from 'vue'
import { countDragItems, dragTitles, type DragCounts } from './chatRules'

type Translate = (key: string, params?: Record<string, unknown>) => string

export interface DropPlan {
  warnings: string[]
  files: File[]
}

/** What a drop does: the warnings to show and the files to send. */
export function planDrop(
  o: { multiSelect: boolean; blockReason: string; folders: number; files: File[]; folderNames: ReadonlySet<string> },
  t: Translate,
): DropPlan {
  if (o.multiSelect) return { warnings: [t('chat.dragDrop.unavailableInMultiSelect')], files: [] }
  if (o.blockReason) return { warnings: [o.blockReason], files: [] }
  const files = o.files.filter((f) => !o.folderNames.has(f.name))
  const warnings: string[] = []
  if (o.folders && !files.length) return { warnings: [t('chat.dragDrop.folderUnsupported')], files: [] }
  if (o.folders) warnings.push(t('chat.dragDrop.folderIgnored', { folders: o.folders }))
  const named = files.filter((f) => !!f.name)
  if (!named.length) return { warnings: [...warnings, t('chat.dragDrop.noValidFiles')], files: [] }
  return { warnings, files: named }
}

const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files')

export function useDragDrop(o: {
  t: Translate
  blockReason: () => string
  multiSelect: () => boolean
  warn: (text: string) => void
  send: (files: File[]) => void
}) {
  const counter = ref(0)
  const counts = ref<DragCounts>(countDragItems([]))
  const active = computed(() => counter.value > 0)
  const titles = computed(() => dragTitles(counts.value, o.t))

  function onDragEnter(e: DragEvent): void {
    if (!hasFiles(e)) return
    e.preventDefault()
    counter.value++
    counts.value = countDragItems(e.dataTransfer?.items as unknown as ArrayLike<never>, e.dataTransfer?.files)
  }

  function onDragOver(e: DragEvent): void {
    if (!hasFiles(e)) return
    e.preventDefault()
    if (e.dataTransfer) e.dataTransfer.dropEffect = o.blockReason() || o.multiSelect() ? 'none' : 'copy'
  }

  function onDragLeave(e: DragEvent): void {
    if (!hasFiles(e)) return
    counter.value = Math.max(0, counter.value - 1)
  }

  function onDrop(e: DragEvent): void {
    if (!hasFiles(e)) return
    e.preventDefault()
    counter.value = 0
    const dt = e.dataTransfer
    const folderNames = new Set<string>()
    let folders = 0
    for (const item of Array.from(dt?.items ?? [])) {
      if (item.kind !== 'file') continue
      const entry = item.webkitGetAsEntry?.()
      if (entry?.isDirectory) {
        folders++
        folderNames.add(entry.name)
      }
    }
    const plan = planDrop({ multiSelect: o.multiSelect(), blockReason: o.blockReason(), folders, files: Array.from(dt?.files ?? []), folderNames }, o.t)
    for (const w of plan.warnings) o.warn(w)
    if (plan.files.length) o.send(plan.files)
  }

  return { active, titles, counter, onDragEnter, onDragOver, onDragLeave, onDrop }
}
