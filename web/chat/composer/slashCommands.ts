// Slash commands of bot chats and group bots: the items offered, the token at the caret, the
// filter and the insertion.

export interface SlashItem {
  insertText: string
  description: string
  /** Only for bots inside a group. */
  botUsername?: string
  label: string
}

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

function commandsOf(value: unknown): Array<{ command: string; description: string }> {
  if (!Array.isArray(value)) return []
  const out: Array<{ command: string; description: string }> = []
  for (const c of value) {
    if (!isRec(c)) continue
    const command = String(c.command ?? '')
      .trim()
      .replace(/^\//, '')
    if (!command) continue
    out.push({ command, description: String(c.description ?? '') })
  }
  return out
}

/** The commands a conversation offers: its bot's in a bot chat, its bots' in a group, else none. */
export function buildSlashItems(input: { isBotChat: boolean; isGroup: boolean; conversation: Rec | null }): SlashItem[] {
  const c = input.conversation ?? {}
  if (input.isGroup) {
    const bots = Array.isArray(c.groupBotCommands) ? c.groupBotCommands : []
    const items: SlashItem[] = []
    for (const bot of bots) {
      if (!isRec(bot)) continue
      const username = String(bot.username ?? '').trim()
      const name = String(bot.name ?? '').trim() || username
      for (const { command, description } of commandsOf(bot.commands)) {
        const insertText = username ? `/${command}@${username}` : `/${command}`
        items.push({ insertText, description, botUsername: username, label: name ? `${insertText} — ${name}` : insertText })
      }
    }
    return items
  }
  if (!input.isBotChat) return []
  const bot = isRec(c.bot) ? c.bot : {}
  return commandsOf(bot.commands).map(({ command, description }) => {
    const insertText = `/${command}`
    return { insertText, description, label: description ? `${insertText} — ${description}` : insertText }
  })
}

export interface SlashToken {
  /** Index of the slash. */
  start: number
  query: string
}

const TOKEN = /^\/[\p{L}\p{N}_@]*$/u
const isGap = (ch: string) => ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r'

/** The command being typed at the caret: a slash at a word start followed by word characters. */
export function slashTokenAt(text: string, caret: number): SlashToken | null {
  const end = Math.max(0, Math.min(caret, text.length))
  for (let i = end - 1; i >= 0; i--) {
    const ch = text[i]
    if (isGap(ch)) return null
    if (ch !== '/') continue
    if (i > 0 && !isGap(text[i - 1])) return null
    const word = text.slice(i, end)
    return TOKEN.test(word) ? { start: i, query: word.slice(1) } : null
  }
  return null
}

export function filterSlashItems(items: SlashItem[], query: string): SlashItem[] {
  const q = query.toLowerCase()
  if (!q) return items
  return items.filter((it) => [it.insertText, it.description, it.botUsername ?? ''].some((f) => f.toLowerCase().includes(q)))
}

/** Replaces the token up to the selection end with the command; a space follows unless one is there. */
export function insertSlashItem(text: string, start: number, selectionEnd: number, item: SlashItem): { text: string; caret: number } {
  const rest = text.slice(selectionEnd)
  const inserted = rest === '' || rest.startsWith(' ') ? item.insertText : `${item.insertText} `
  return { text: text.slice(0, start) + inserted + rest, caret: start + inserted.length }
}

/**
 * Whether the command-menu shortcut shows: never in voice mode or without commands; in a bot
 * chat while the input is empty; in a group while a command is typed at the caret and its list
 * is closed.
 */
export function commandMenuShortcutShown(s: {
  isGroup: boolean
  isBotChat: boolean
  hasCommands: boolean
  voiceMode: boolean
  text: string
  caret: number
  listOpen: boolean
}): boolean {
  if (!s.hasCommands || s.voiceMode) return false
  if (!s.isGroup) return s.isBotChat && !s.text
  return !s.listOpen && !!slashTokenAt(s.text, s.caret)
}
