import { describe, expect, it } from 'vitest'
import { buildToolbarItems } from './toolbarItems'

describe('tools panel entries', () => {
  it.each([
    { name: 'plain chat', redPacketEnabled: false, isBotChat: false, isCustomerServiceVisitor: false, keys: ['image', 'camera', 'call', 'file', 'contact', 'location'] },
    { name: 'red packets on: fourth entry', redPacketEnabled: true, isBotChat: false, isCustomerServiceVisitor: false, keys: ['image', 'camera', 'call', 'redpacket', 'file', 'contact', 'location'] },
    { name: 'bot chat: no red packet', redPacketEnabled: true, isBotChat: true, isCustomerServiceVisitor: false, keys: ['image', 'camera', 'call', 'file', 'contact', 'location'] },
    { name: 'visitor chat: no call, card or red packet', redPacketEnabled: true, isBotChat: false, isCustomerServiceVisitor: true, keys: ['image', 'camera', 'file', 'location'] },
  ])('$name', ({ keys, ...opts }) => {
    const items = buildToolbarItems(opts)
    expect(items.map((i) => i.key)).toEqual(keys)
    for (const i of items) expect(i.labelKey).toBe(`chat.toolbar.${i.key}`)
  })
})
