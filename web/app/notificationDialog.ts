import { showConfirm } from '@/ui/dialog'

export function confirmNotificationGuide(message: string): Promise<boolean> {
  return showConfirm({
    title: '开启系统通知',
    message,
    type: 'info',
    confirmButtonText: '打开系统设置',
    cancelButtonText: '稍后',
  })
}
