// What a refused call shows: the status-to-toast table and the texts of calls that got no reply.
import { translate } from './i18n'

const STATUS_TEXT: Record<number, string> = {
  403: '权限不足，无法访问该资源',
  404: '请求的资源不存在',
  422: '请求参数错误',
  500: '服务器内部错误，请稍后重试',
  502: '网关错误，请检查网络连接',
  503: '服务暂时不可用，请稍后重试',
}

/** The service's code for "you are not a member of that enterprise". */
export const ENTERPRISE_DENIED_CODE = 'NOT_ENTERPRISE_MEMBER'
// Group refusals stay quiet; the service sends these as texts only, so they are matched as texts.
const QUIET_403 = ['无权限查看此群组', '已不在该群', 'not_in_group', 'not_participant']

const ARTICLE_URL = /^\/?articles\/[^/?#]+\/?(?:[?#].*)?$/
export function isArticleUrl(url: string | undefined): boolean {
  if (!url) return false
  const path = url.replace(/^https?:\/\/[^/]+/i, '').replace(/^\/api\/v1/, '')
  return ARTICLE_URL.test(path)
}

export type StatusEffect =
  | { kind: 'auth' }
  | { kind: 'toast'; text: string }
  | { kind: 'enterprise-recovery'; text: string }
  | { kind: 'quiet' }

/** What an error status does; `serviceText` and `errorCode` are the service's own when it gave them. */
export function statusEffect(status: number, serviceText: string, url?: string, errorCode?: string): StatusEffect {
  if (status === 401) return { kind: 'auth' }
  if (status === 403) {
    if (errorCode === ENTERPRISE_DENIED_CODE) return { kind: 'enterprise-recovery', text: serviceText || STATUS_TEXT[403] }
    const lower = serviceText.toLowerCase()
    if (QUIET_403.some((s) => lower.includes(s.toLowerCase()))) return { kind: 'quiet' }
  }
  if (status === 404 && isArticleUrl(url)) return { kind: 'toast', text: translate('articles.detail.notFound', '文章不存在') }
  return { kind: 'toast', text: serviceText || STATUS_TEXT[status] || `请求失败 (${status})` }
}

/** The text for a failure that got no response. */
export function noResponseText(error: { code?: string; message?: string }): string {
  if (error.code === 'ECONNABORTED') return translate('common.toast.requestTimeout', '请求超时，请检查网络连接')
  // The browser transport reports every unreachable host with this one fixed text.
  if (error.message === 'Network Error') {
    return translate('common.toast.networkDisconnected', '网络连接失败，请检查网络设置')
  }
  return translate('common.toast.networkError', '网络错误，请稍后重试')
}
