// The body's images and videos once drawn: images open the preview on a click or a short touch;
// videos play inline with metadata preloading and get a retry overlay when they fail to load.
export interface MediaHooks {
  openImage(src: string): void
  failedText: string
  retryText: string
}

const PREPARED = 'data-ve-prepared'

function prepareImage(img: HTMLImageElement, hooks: MediaHooks): void {
  img.style.cursor = 'zoom-in'
  img.addEventListener('click', () => hooks.openImage(img.currentSrc || img.src))
  let start: { x: number; y: number; at: number } | null = null
  img.addEventListener(
    'touchstart',
    (e) => {
      const p = e.touches[0]
      start = p ? { x: p.clientX, y: p.clientY, at: Date.now() } : null
    },
    { passive: true },
  )
  img.addEventListener('touchend', (e) => {
    const p = e.changedTouches[0]
    if (start && p && Date.now() - start.at <= 500 && Math.hypot(p.clientX - start.x, p.clientY - start.y) <= 10) {
      e.preventDefault()
      hooks.openImage(img.currentSrc || img.src)
    }
    start = null
  })
}

function prepareVideo(video: HTMLVideoElement, hooks: MediaHooks): void {
  video.setAttribute('playsinline', '')
  video.setAttribute('webkit-playsinline', '')
  if (!video.getAttribute('preload')) video.setAttribute('preload', 'metadata')
  const showOverlay = () => {
    if (video.parentElement?.querySelector(':scope > .article-video-error')) return
    const holder = document.createElement('div')
    holder.className = 'article-video-holder'
    video.replaceWith(holder)
    holder.appendChild(video)
    const overlay = document.createElement('div')
    overlay.className = 'article-video-error'
    const text = document.createElement('span')
    text.textContent = hooks.failedText
    const retry = document.createElement('button')
    retry.type = 'button'
    retry.textContent = hooks.retryText
    retry.addEventListener('click', () => {
      overlay.remove()
      video.load()
    })
    overlay.append(text, retry)
    holder.appendChild(overlay)
  }
  video.addEventListener('error', showOverlay)
  video.querySelectorAll('source').forEach((s) => s.addEventListener('error', showOverlay))
}

/** Prepares the media of a rendered body that were not prepared before. */
export function prepareArticleMedia(root: HTMLElement | null, hooks: MediaHooks): void {
  if (!root) return
  root.querySelectorAll<HTMLImageElement>(`img:not([${PREPARED}])`).forEach((img) => {
    img.setAttribute(PREPARED, '')
    prepareImage(img, hooks)
  })
  root.querySelectorAll<HTMLVideoElement>(`video:not([${PREPARED}])`).forEach((v) => {
    v.setAttribute(PREPARED, '')
    prepareVideo(v, hooks)
  })
}
