// Deciding and withdrawing from the hub and the lists: an optional comment to approve, a reason
// that must not be blank to reject, a confirmation to withdraw; each success refreshes the badge
// summary and reloads the page's lists. A dismissed dialog does nothing.
import { ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { isEnvelopeSuccess, envelopeText } from '@/core/apiResult'
import { toast } from '@/core/toast'
import { useBadgeSummaryStore } from '@/badges'
import { showConfirm, showPrompt } from '@/ui'
import { approvalAPI } from './api'

/** A dismissed confirm or prompt: action or message "cancel", or "close". */
export function isDismissed(e: unknown): boolean {
  if (e === 'cancel' || e === 'close') return true
  const r = e as { action?: unknown; message?: unknown } | null
  return !!r && typeof r === 'object' && (r.action === 'cancel' || r.action === 'close' || r.message === 'cancel' || r.message === 'close')
}

export const errorText = (e: unknown): string => (e instanceof Error && e.message ? e.message : '')

/** Resolves the reply, or throws its text when the envelope says it failed. */
export async function okReply<T>(reply: Promise<T>): Promise<T> {
  const r = await reply
  if (!isEnvelopeSuccess(r)) throw new Error(envelopeText(r))
  return r
}

export function useApprovalActions(reload: () => unknown) {
  const { t } = useI18n()
  const badges = useBadgeSummaryStore()
  const busy = ref(false)

  async function decide(id: string, decision: 'approved' | 'rejected', comment: string): Promise<void> {
    busy.value = true
    try {
      await okReply(approvalAPI.decideApproval(id, { decision, comment }))
      toast.success(t(decision === 'approved' ? 'approvals.toast.approveSuccess' : 'approvals.toast.rejectSuccess'))
      void badges.fetchSummary({ force: true })
      await reload()
    } catch (e) {
      toast.error(errorText(e) || t('approvals.toast.operationFailed'))
    } finally {
      busy.value = false
    }
  }

  async function approve(id: string): Promise<void> {
    let comment: string
    try {
      comment = await showPrompt(t('approvals.approveDialog.placeholder'), t('approvals.approveDialog.title'), {
        allowEmpty: true,
        inputType: 'textarea',
        rows: 3,
        confirmButtonText: t('approvals.approveDialog.confirm'),
        cancelButtonText: t('approvals.approveDialog.cancel'),
      })
    } catch (e) {
      if (isDismissed(e)) return
      throw e
    }
    await decide(id, 'approved', comment ?? '')
  }

  async function reject(id: string): Promise<void> {
    let reason: string
    try {
      reason = await showPrompt(t('approvals.rejectDialog.placeholder'), t('approvals.rejectDialog.title'), {
        // Confirm stays pressable so that a blank reason is answered with the reason it is refused.
        allowEmpty: true,
        inputType: 'textarea',
        rows: 3,
        inputValidator: (v) => (v.trim() ? true : t('approvals.rejectDialog.rejectReasonRequired')),
        confirmButtonText: t('approvals.rejectDialog.confirm'),
        cancelButtonText: t('approvals.rejectDialog.cancel'),
      })
    } catch (e) {
      if (isDismissed(e)) return
      throw e
    }
    await decide(id, 'rejected', reason.trim())
  }

  async function withdraw(id: string): Promise<void> {
    const ok = await showConfirm({
      title: t('approvals.confirm.withdrawTitle'),
      message: t('approvals.confirm.withdrawMessage'),
      confirmButtonText: t('approvals.confirm.confirmWithdraw'),
      cancelButtonText: t('approvals.confirm.cancel'),
      type: 'warning',
    })
    if (!ok) return
    busy.value = true
    try {
      await okReply(approvalAPI.cancelApproval(id))
      toast.success(t('approvals.toast.withdrawSuccess'))
      void badges.fetchSummary({ force: true })
      await reload()
    } catch (e) {
      toast.error(errorText(e) || t('approvals.toast.withdrawFailed'))
    } finally {
      busy.value = false
    }
  }

  return { busy, decide, approve, reject, withdraw }
}
