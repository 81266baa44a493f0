// Number rental on the service, through the toasting request layer; each answers
// {success, data, message} without throwing.
import { toastedCall } from './api'

const seg = (v: string) => encodeURIComponent(v)

export const smsReceiveAPI = {
  getCountries: () => toastedCall({ url: '/sms-receive/countries', method: 'GET' }),
  getAvailableNumbers: (countryCode: string) => toastedCall({ url: '/sms-receive/numbers/available', method: 'GET', params: { countryCode } }),
  rentNumber: (body: { countryCode: string; phoneNumber?: string; provider?: string }) => toastedCall({ url: '/sms-receive/numbers/rent', method: 'POST', data: body }),
  renewNumber: (id: string) => toastedCall({ url: `/sms-receive/numbers/${seg(id)}/renew`, method: 'POST' }),
  releaseNumber: (id: string) => toastedCall({ url: `/sms-receive/numbers/${seg(id)}/release`, method: 'POST' }),
  getMyNumbers: (params: { page?: number; limit?: number } = {}) => toastedCall({ url: '/sms-receive/numbers', method: 'GET', params }),
  getNumberDetail: (id: string) => toastedCall({ url: `/sms-receive/numbers/${seg(id)}`, method: 'GET' }),
  /** `silent` for the message page's poll: a failed read toasts nothing and polling goes on. */
  getMessages: (id: string, params: Record<string, unknown> = {}, silent = false) =>
    toastedCall({ url: `/sms-receive/numbers/${seg(id)}/messages`, method: 'GET', params, silentErrorMessage: silent }),
}
