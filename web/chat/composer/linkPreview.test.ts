import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, nextTick, ref } from 'vue'
import { fetchLinkPreview, useLinkPreview, type LinkPreview } from './linkPreview'

describe('fetchLinkPreview', () => {
  it.each([
    { name: 'full reply', reply: { data: { url: 'https://e.com/x', title: 'T', description: 'D', image: 'https://e.com/i.png', siteName: 'S' } }, want: { url: 'https://e.com/x', title: 'T', description: 'D', image: 'https://e.com/i.png', siteName: 'S' } },
    // The strip loads the image as soon as it shows: only web addresses, as on the message card.
    ...['javascript://e.com/%0Aalert(1)', 'data:image/svg+xml,<svg/>', 'file:///etc/passwd', 'i', '//e.com/i.png'].map((image) => ({
      name: `image ${image} is dropped`,
      reply: { data: { url: 'https://e.com/x', title: 'T', image } },
      want: { url: 'https://e.com/x', title: 'T', description: '', image: '', siteName: '' },
    })),
    { name: 'title only keeps the asked url', reply: { data: { title: 'T' } }, want: { url: 'https://www.asked.com/p', title: 'T', description: '', image: '', siteName: '' } },
    { name: 'nothing useful', reply: { data: { description: 'D' } }, want: null },
    { name: 'no data', reply: { success: true }, want: null },
  ])('$name', async ({ reply, want }) => {
    expect(await fetchLinkPreview('https://www.asked.com/p', async () => reply)).toEqual(want)
  })

  it('falls back to the host name when the request fails', async () => {
    const fail = async () => {
      throw new Error('404')
    }
    expect(await fetchLinkPreview('https://www.asked.com/p', fail)).toEqual({ url: 'https://www.asked.com/p', title: 'asked.com', description: '', image: '', siteName: 'asked.com' })
    expect(await fetchLinkPreview('::bad', fail)).toBeNull()
  })
})

describe('useLinkPreview', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  function setup() {
    const text = ref('')
    const asked: string[] = []
    let api!: ReturnType<typeof useLinkPreview>
    mount(
      defineComponent({
        setup() {
          api = useLinkPreview(text, async (url) => {
            asked.push(url)
            return { url, title: url, description: '', image: '', siteName: '' } satisfies LinkPreview
          })
          return () => null
        },
      }),
    )
    return { text, asked, api }
  }

  it('fetches 400 ms after the last change and once per address', async () => {
    const s = setup()
    s.text.value = 'see https://a.com'
    await vi.advanceTimersByTimeAsync(300)
    s.text.value = 'see https://b.com'
    await vi.advanceTimersByTimeAsync(399)
    expect(s.asked).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(s.asked).toEqual(['https://b.com'])
    s.text.value = 'see https://b.com and more words'
    await vi.advanceTimersByTimeAsync(1000)
    expect(s.asked).toEqual(['https://b.com'])
    expect(s.api.linkPreview.value?.url).toBe('https://b.com')
  })

  it('clears on empty text or text without an address', async () => {
    const s = setup()
    s.text.value = 'https://a.com'
    await vi.advanceTimersByTimeAsync(400)
    s.text.value = 'plain words'
    await nextTick()
    expect(s.api.linkPreview.value).toBeNull()
    s.text.value = 'https://a.com'
    s.text.value = ''
    await vi.advanceTimersByTimeAsync(1000)
    expect(s.asked).toEqual(['https://a.com'])
    expect(s.api.linkPreview.value).toBeNull()
  })

  it('drops a reply that arrives after the input was emptied or changed its address', async () => {
    const text = ref('')
    let answer!: (p: LinkPreview) => void
    let api!: ReturnType<typeof useLinkPreview>
    mount(
      defineComponent({
        setup() {
          api = useLinkPreview(text, () => new Promise<LinkPreview>((r) => (answer = r)))
          return () => null
        },
      }),
    )
    text.value = 'https://slow.com'
    await vi.advanceTimersByTimeAsync(400)
    text.value = ''
    await nextTick()
    answer({ url: 'https://slow.com', title: 'Slow', description: '', image: '', siteName: '' })
    await vi.advanceTimersByTimeAsync(0)
    expect(api.linkPreview.value).toBeNull()
    // Nor does a late reply for an address the text no longer holds.
    text.value = 'https://slow.com'
    await vi.advanceTimersByTimeAsync(400)
    text.value = 'now https://other.com'
    await nextTick()
    answer({ url: 'https://slow.com', title: 'Slow', description: '', image: '', siteName: '' })
    await vi.advanceTimersByTimeAsync(0)
    expect(api.linkPreview.value).toBeNull()
  })

  it('stays closed after the strip is dismissed', async () => {
    const s = setup()
    s.text.value = 'https://a.com'
    await vi.advanceTimersByTimeAsync(400)
    s.api.dismissPreview()
    s.text.value = 'https://other.com'
    await vi.advanceTimersByTimeAsync(1000)
    expect(s.asked).toEqual(['https://a.com'])
    expect(s.api.linkPreview.value).toBeNull()
  })
})
