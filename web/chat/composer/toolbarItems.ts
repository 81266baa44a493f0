// The tools panel's entries for one conversation.

export type ToolKey = 'image' | 'camera' | 'call' | 'redpacket' | 'file' | 'contact' | 'location'

export interface ToolbarItem {
  key: ToolKey
  labelKey: string
  icon: string
}

const item = (key: ToolKey, icon: string): ToolbarItem => ({ key, labelKey: `chat.toolbar.${key}`, icon })

export function buildToolbarItems(opts: { redPacketEnabled: boolean; isBotChat: boolean; isCustomerServiceVisitor: boolean }): ToolbarItem[] {
  const cs = opts.isCustomerServiceVisitor
  const list: ToolbarItem[] = [item('image', '🖼'), item('camera', '📷')]
  if (!cs) list.push(item('call', '📞'))
  if (opts.redPacketEnabled && !opts.isBotChat && !cs) list.push(item('redpacket', '🧧'))
  list.push(item('file', '📁'))
  if (!cs) list.push(item('contact', '👤'))
  list.push(item('location', '📍'))
  return list
}
