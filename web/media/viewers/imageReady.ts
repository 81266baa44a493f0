// Waiting until a freshly stored picture can be shown: storage may answer a moment after the
// upload completes.
import { heldAccessToken } from '@/core/session'
import { appFetch } from '@/platform/appFetch'
import { isProtectedFileUrl, resolveFileUrl } from '../upload/fileUrls'
import { sleep } from '../upload/retry'

const TRY_WAITS = [0, 800, 1_600]

function loadsAsImage(url: string, timeout: number): Promise<boolean> {
  return new Promise((resolve) => {
    const img = new Image()
    const timer = setTimeout(() => done(false), timeout)
    function done(ok: boolean) {
      clearTimeout(timer)
      img.onload = img.onerror = null
      resolve(ok)
    }
    img.onload = () => done(true)
    img.onerror = () => done(false)
    img.src = url
  })
}

async function readyOnce(url: string, timeout: number): Promise<boolean> {
  if (isProtectedFileUrl(url)) {
    const token = heldAccessToken()
    const r = await appFetch(url, { headers: token ? { Authorization: `Bearer ${token}` } : {}, signal: AbortSignal.timeout(timeout) })
    const type = r.headers.get('content-type') ?? ''
    return r.ok && (type.startsWith('image/') || type.includes('octet-stream'))
  }
  try {
    const r = await fetch(url, { method: 'HEAD', signal: AbortSignal.timeout(timeout) })
    if (r.ok && (r.headers.get('content-type') ?? '').startsWith('image/')) return true
  } catch {
    /* fall back to the image element */
  }
  return loadsAsImage(url, timeout)
}

export async function waitForImageReady(value: string, timeout = 15_000): Promise<boolean> {
  const url = resolveFileUrl(value)
  if (/^data:image/i.test(url)) return true
  for (const wait of TRY_WAITS) {
    if (wait) await sleep(wait)
    try {
      if (await readyOnce(url, timeout)) return true
    } catch {
      /* next try */
    }
  }
  return false
}
