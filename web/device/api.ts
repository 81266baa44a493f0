// The service's push-token endpoints (mobile shells).
import { silentRequest } from '@/core/request'
import type { PushService, PushTokenRegistration } from '@/platform/push'

export const pushAPI: PushService = {
  register(body: PushTokenRegistration) {
    return silentRequest({ url: '/notifications/push-token', method: 'POST', data: body })
  },
  remove() {
    return silentRequest({ url: '/notifications/push-token/remove', method: 'POST', data: {} })
  },
}
