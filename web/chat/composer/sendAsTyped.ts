// Texts the page sends for the user (a bot keyboard button, "/start", a start parameter) take the
// composer's own send road, so a refusal (blocked, removed from the group) shuts the input exactly
// as it does for a typed message, and a failure gives the text back the same way.
import type { useComposer } from './useComposer'

type Composer = Pick<ReturnType<typeof useComposer>, 'inputText' | 'sendMessage' | 'closePanels'>

export function sendAsTyped(composer: Composer, text: string): Promise<void> {
  const content = text.trim()
  if (!content) return Promise.resolve()
  composer.closePanels()
  // The composer sends what the input holds; the user's own draft is put back right after.
  const draft = composer.inputText.value
  composer.inputText.value = content
  const sent = composer.sendMessage()
  composer.inputText.value = draft
  return sent
}
