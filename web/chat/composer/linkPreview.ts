// Link previews for the address in the input: fetched 400 ms after the text settles, falling
// back to the host name when the service cannot describe the page.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { silentRequest } from '@/core/request'
import { isHttpUrl } from '../bubbles/bubbleRules'
import { findFirstUrl } from './findFirstUrl'

export const LINK_PREVIEW_DEBOUNCE_MS = 400

export interface LinkPreview {
  url: string
  title: string
  description: string
  image: string
  siteName: string
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '')

export function fallbackPreview(url: string): LinkPreview | null {
  try {
    const host = new URL(url).hostname.replace(/^www\./i, '')
    if (!host) return null
    return { url, title: host, description: '', image: '', siteName: host }
  } catch {
    return null
  }
}

export type PreviewRequester = (url: string) => Promise<unknown>

const defaultRequester: PreviewRequester = (url) => silentRequest({ url: '/link-preview', method: 'GET', params: { url } })

export async function fetchLinkPreview(url: string, requester: PreviewRequester = defaultRequester): Promise<LinkPreview | null> {
  let reply: unknown
  try {
    reply = await requester(url)
  } catch {
    return fallbackPreview(url)
  }
  const data = reply && typeof reply === 'object' ? (reply as { data?: unknown }).data : undefined
  if (!data || typeof data !== 'object') return null
  const d = data as Record<string, unknown>
  if (!str(d.url) && !str(d.title) && !str(d.siteName)) return null
  return {
    url: str(d.url) || url,
    title: str(d.title),
    description: str(d.description),
    // The strip loads the image at once: only a web address, as the message card allows.
    image: isHttpUrl(d.image) ? d.image.trim() : '',
    siteName: str(d.siteName),
  }
}

export function useLinkPreview(text: Ref<string>, fetcher: (url: string) => Promise<LinkPreview | null> = (u) => fetchLinkPreview(u)) {
  const linkPreview = ref<LinkPreview | null>(null)
  const isLoadingPreview = ref(false)
  // Closing the strip holds for as long as this composer lives (the page).
  const showPreview = ref(true)
  let lastUrl: string | null = null
  let timer: ReturnType<typeof setTimeout> | null = null

  const cancel = () => {
    if (timer) clearTimeout(timer)
    timer = null
  }

  function onText(value: string): void {
    if (!showPreview.value) return
    if (!value.trim()) {
      cancel()
      lastUrl = null
      linkPreview.value = null
      isLoadingPreview.value = false
      return
    }
    const url = findFirstUrl(value)
    if (!url) {
      cancel()
      lastUrl = null
      linkPreview.value = null
      return
    }
    if (url === lastUrl) return
    lastUrl = url
    cancel()
    timer = setTimeout(() => {
      timer = null
      void run(url)
    }, LINK_PREVIEW_DEBOUNCE_MS)
  }

  async function run(url: string): Promise<void> {
    if (findFirstUrl(text.value) !== url) return
    isLoadingPreview.value = true
    try {
      const preview = await fetcher(url)
      if (!text.value.trim() || !showPreview.value || findFirstUrl(text.value) !== url) return
      linkPreview.value = preview && preview.url ? preview : null
    } finally {
      isLoadingPreview.value = false
    }
  }

  function dismissPreview(): void {
    showPreview.value = false
    cancel()
    linkPreview.value = null
  }

  function showPreviewAgain(): void {
    showPreview.value = true
    lastUrl = null
    onText(text.value)
  }

  /** A broken preview image is hidden, and dropped from what is sent. */
  function dropPreviewImage(): void {
    if (linkPreview.value) linkPreview.value = { ...linkPreview.value, image: '' }
  }

  watch(text, onText, { immediate: true })
  onBeforeUnmount(cancel)

  return { linkPreview, isLoadingPreview, showPreview, dismissPreview, showPreviewAgain, dropPreviewImage }
}
