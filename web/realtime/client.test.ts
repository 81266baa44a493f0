import { afterEach, describe, expect, it, vi } from 'vitest'
import { AxiosError, type AxiosAdapter } from 'axios'
import { service } from '@/core/request'
import { setToastContainer } from '@/core/toast'
import { wsClient } from './client'

const original = service.defaults.adapter
afterEach(() => {
  service.defaults.adapter = original
  setToastContainer(null)
})

describe("the page's realtime client", () => {
  it('asks for its ticket without the request layer toasting the service text', async () => {
    const toasts: string[] = []
    setToastContainer({ addToast: (o) => toasts.push(o.message) || 1, removeToast: () => {}, clearAll: () => {} })
    const adapter: AxiosAdapter = async (config) => {
      const response = { status: 500, statusText: '', headers: {}, config, data: { code: 500, success: false, message: 'sqlite: database is locked' } }
      throw new AxiosError('Request failed with status code 500', 'ERR_BAD_RESPONSE', config, null, response)
    }
    service.defaults.adapter = vi.fn(adapter)
    const deps = (wsClient as unknown as { deps: { requestTicket(): Promise<unknown> } }).deps
    await expect(deps.requestTicket()).rejects.toMatchObject({ status: 500 })
    expect(service.defaults.adapter).toHaveBeenCalledTimes(1)
    expect(toasts).toEqual([])
  })
})
