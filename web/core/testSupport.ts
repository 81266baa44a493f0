// Shared pieces of the account tests: a scripted service behind the axios adapter.
import { AxiosError, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'

export interface FakeReply {
  status: number
  body?: unknown
}

export type FakeHandler = (config: InternalAxiosRequestConfig & { url: string }) => FakeReply | Promise<FakeReply>

export interface FakeService {
  adapter: AxiosAdapter
  calls: { method: string; url: string; headers: Record<string, string>; data: unknown }[]
  count(url: string): number
}

export function fakeService(handler: FakeHandler): FakeService {
  const calls: FakeService['calls'] = []
  const adapter: AxiosAdapter = async (config) => {
    const url = String(config.url ?? '')
    const headers: Record<string, string> = {}
    for (const [k, v] of Object.entries((config.headers as { toJSON(): Record<string, unknown> }).toJSON())) {
      headers[k.toLowerCase()] = String(v)
    }
    let data: unknown = config.data
    if (typeof data === 'string') {
      try {
        data = JSON.parse(data)
      } catch {
        /* keep the text */
      }
    }
    calls.push({ method: (config.method ?? 'get').toUpperCase(), url, headers, data })
    const reply = await handler({ ...config, url })
    const response = { data: reply.body, status: reply.status, statusText: '', headers: {}, config, request: {} }
    if (reply.status < 200 || reply.status > 299) {
      throw new AxiosError(`Request failed with status code ${reply.status}`, 'ERR_BAD_RESPONSE', config, {}, response)
    }
    return response
  }
  return { adapter, calls, count: (u) => calls.filter((c) => c.url === u).length }
}

/** A JWT-shaped token for a user (unsigned; the client only reads the payload). */
export function fakeJwt(payload: Record<string, unknown>): string {
  const b64 = (o: unknown) => btoa(JSON.stringify(o)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
  return `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64(payload)}.sig`
}

export const ok = (data?: unknown, message = 'ok'): FakeReply => ({ status: 200, body: { code: 200, success: true, message, data } })
