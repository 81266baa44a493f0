// The add-and-edit dialog the departments and ranks panels share: the header's add button (a
// fresh `add` query) opens it for managers; saving creates or updates through the console so the
// page's counter moves and the shell refreshes.
import { ref, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRoute } from 'vue-router'
import { toast } from '@/core/toast'
import type { Rec } from '../listReading'
import { saveInConsole, useConsole, type ConsoleContext } from './consoleContext'

export interface EditorOptions {
  manage(): boolean
  openAdd(): void
  create(body: Rec): Promise<unknown>
  update(recordId: string, body: Rec): Promise<unknown>
  texts: { created: string; updated: string }
}

export function useConsoleEditor(counter: keyof ConsoleContext['counters'], o: EditorOptions) {
  const { t } = useI18n()
  const route = useRoute()
  const shell = useConsole()
  const editing = ref<Rec | null>(null)
  const open = ref(false)
  const saving = ref(false)
  watch(
    () => route.query.add,
    (v) => v && o.manage() && o.openAdd(),
  )

  async function saveBody(body: Rec): Promise<void> {
    saving.value = true
    const was = editing.value
    const ok = await saveInConsole(
      shell,
      counter,
      () => (was ? o.update(String(was.id), body) : o.create(body)),
      toast,
      t(was ? o.texts.updated : o.texts.created),
      t('common.toast.operationFailed'),
    )
    saving.value = false
    if (ok) open.value = false
  }

  return { shell, editing, open, saving, saveBody }
}
