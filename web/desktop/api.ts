// The service's update endpoints.
import { resolveApiUrl } from '@/core/apiBase'
import { silentRequest } from '@/core/request'

export interface BundleUpdateReply {
  version?: unknown
  url?: unknown
  checksum?: unknown
  fileSize?: unknown
  notes?: unknown
}

export interface AppUpdateReply {
  version?: unknown
  url?: unknown
  notes?: unknown
  pub_date?: unknown
  force_update?: unknown
}

interface Envelope<T> {
  data?: T | null
}

export const updateAPI = {
  async checkBundle(current: string, query: { nativeVersion: string; platform: string }): Promise<BundleUpdateReply | null> {
    const body = await silentRequest<Envelope<BundleUpdateReply> | string>({
      url: `/bundle-update/${encodeURIComponent(current)}`,
      method: 'GET',
      params: query,
    })
    return body && typeof body === 'object' && body.data && typeof body.data === 'object' ? body.data : null
  },

  async checkMobileApp(os: string, arch: string, nativeVersion: string): Promise<AppUpdateReply | null> {
    const body = await silentRequest<Envelope<AppUpdateReply> | string>({
      url: `/app-update/${encodeURIComponent(os)}/${encodeURIComponent(arch)}/${encodeURIComponent(nativeVersion)}`,
      method: 'GET',
    })
    return body && typeof body === 'object' && body.data && typeof body.data === 'object' ? body.data : null
  },

  /** An absolute URL for a download the service named by path. */
  absoluteUrl(url: string): string {
    return resolveApiUrl(url)
  },
}
