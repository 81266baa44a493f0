// Which viewer is open over the app: the image gallery, the video player or a file's detail
// sheet. One host component (registered as a root overlay) draws them; any page opens them.
import { shallowReactive } from 'vue'
import type { Message } from '@/models/message'

export const viewer = shallowReactive<{
  images: string[]
  index: number
  video: { url: string; fileName: string } | null
  fileMessage: Message | null
  onFileDeleted: ((m: Message) => void) | null
}>({ images: [], index: 0, video: null, fileMessage: null, onFileDeleted: null })

export function openImageGallery(images: string[], initialIndex = 0): void {
  const list = images.filter(Boolean)
  if (!list.length) return
  viewer.index = Math.min(Math.max(0, initialIndex), list.length - 1)
  viewer.images = list
}

export function openVideoPlayer(url: string, fileName = ''): void {
  if (url) viewer.video = { url, fileName }
}

export function openFileDetail(message: Message, onDeleted?: (m: Message) => void): void {
  viewer.onFileDeleted = onDeleted ?? null
  viewer.fileMessage = message
}

export function closeViewers(): void {
  viewer.images = []
  viewer.video = null
  viewer.fileMessage = null
}

/** The gallery of a conversation: every image message's picture, starting at the tapped one. */
export function galleryOf(messages: readonly Message[], tapped: Message, url: string): { images: string[]; index: number } {
  const imageMessages = messages.filter((m) => m.messageType === 'image')
  const images = imageMessages.map((m) => String(m.imageUrl || m.content || ''))
  let index = imageMessages.findIndex((m) => m.id === tapped.id)
  if (index < 0) index = images.indexOf(url)
  return { images, index: Math.max(0, index) }
}
