import type { ApiEnvelope } from './apiResult'
import { request, silentRequest } from './request'

export type PublicConfigs = Record<string, unknown>

export interface PublicConfigOptions {
  silent?: boolean
  lang?: string
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)

/** Reads keys of the service's public configuration; one request per call, nothing cached. */
export async function getPublicConfigs(keys: string[], options: PublicConfigOptions = {}): Promise<PublicConfigs> {
  const params: Record<string, string> = { keys: keys.join(',') }
  if (options.lang) params.lang = options.lang
  const send = options.silent ? silentRequest : request
  const reply = await send<ApiEnvelope>({ url: '/config', method: 'GET', params })
  const data = isObject(reply) ? reply.data : undefined
  if (!isObject(data)) return {}
  if (isObject(data.data)) return data.data
  return data
}
