import { describe, expect, it } from 'vitest'
import { conversationPreviewFromText, getMessageText, listPreview, messagePreview } from './preview'

const json = (v: unknown) => JSON.stringify(v)

describe('message preview', () => {
  // message, zh-CN, en-US
  it.each([
    [{ messageType: 'text', content: 'hello' }, 'hello', 'hello'],
    [{ messageType: 'text', content: '' }, '[消息]', '[Message]'],
    [{ messageType: 'image', content: 'a.png' }, '[图片]', '[Image]'],
    [{ messageType: 'file', content: 'a.pdf' }, '[文件]', '[File]'],
    [{ messageType: 'audio', content: 'v.ogg' }, '[语音]', '[Voice]'],
    [{ messageType: 'music', content: 's.mp3' }, '[音频]', '[Audio]'],
    [{ messageType: 'video', content: 'c.mp4' }, '[视频]', '[Video]'],
    [{ messageType: 'location', content: { location: { name: 'Park' } } }, '[位置] Park', '[Location] Park'],
    [{ messageType: 'location', content: 'somewhere' }, '[位置]', '[Location]'],
    [{ messageType: 'link-preview', content: 'https://a.test', metadata: { linkPreview: { title: 'A page' } } }, 'A page', 'A page'],
    [{ messageType: 'link-preview', content: '' }, '[链接]', '[Link]'],
    [{ messageType: 'system', content: { system: { action: 'user_leave', data: { targetNames: ['Bob'] } } } }, 'Bob 退出了群聊', 'Bob left the group'],
    [{ messageType: 'system', content: '  ' }, '系统消息', 'System message'],
    [{ messageType: 'share', content: 'x', metadata: { shareType: 'article', title: 'Title' } }, '[文章] Title', '[文章] Title'],
    [{ messageType: 'share', content: '', metadata: { shareType: 'moment' } }, '[动态] 动态', '[动态] 动态'],
    [{ messageType: 'share', content: '' }, '[分享]', '[Share]'],
    [{ messageType: 'call', content: '', metadata: { callType: 'video' } }, '[视频通话]', '[Video Call]'],
    [{ messageType: 'call', content: '', metadata: { callType: 'audio' } }, '[语音通话]', '[Voice Call]'],
    [{ messageType: 'call', content: '' }, '[通话]', '[Call]'],
    [{ messageType: 'card', content: {} }, '[名片]', '[Contact]'],
    [{ messageType: 'chat-record', content: {} }, '[聊天记录]', '[Chat Record]'],
    [{ messageType: 'rich-text', content: '' }, '[消息]', '[Message]'],
  ])('%j', (message, zh, en) => {
    expect(messagePreview(message, 'zh-CN')).toBe(zh)
    expect(messagePreview(message, 'en-US')).toBe(en)
  })
})

describe('conversation preview from the service text', () => {
  it.each([
    ['', 'text', ''],
    ['hello', 'text', 'hello'],
    ['http://example.com/page', 'text', '[图片]'],
    ['see http://example.com/page', 'text', 'see http://example.com/page'],
    ['photo.JPG?w=200', 'text', '[图片]'],
    ['x', 'image', '[图片]'],
    ['a.pdf', 'file', '[文件]'],
    ['x', 'chat-record', '[聊天记录]'],
    ['公园', 'location', '[位置] 公园'],
    ['[位置] 公园', 'location', '[位置] 公园'],
    ['系统消息', 'system', '系统消息'],
    ['[系统消息]', 'system', '系统消息'],
    ['Bob left', 'system', 'Bob left'],
    [json({ type: 'friend', userName: 'Ann' }), 'text', '[好友名片] Ann'],
    [json({ type: 'friend' }), 'text', '[好友名片] 好友名片'],
    [json({ type: 'enterprise', enterpriseName: 'Acme' }), 'text', '[圈子名片] Acme'],
    [json(json({ type: 'friend', userName: 'Wrapped' })), 'text', '[好友名片] Wrapped'],
    [json({ latitude: 1, longitude: 2, name: 'Here' }), 'text', '[位置] Here'],
    [json({ file: { name: 'a.zip' } }), 'text', '[文件] a.zip'],
    [json({ type: 'video' }), 'text', '[视频]'],
    [json({ type: 'system', data: { messageText: ' joined ' } }), 'text', 'joined'],
    [json({ type: 'system' }), 'text', '系统消息'],
    [json({ foo: 1 }), 'text', json({ foo: 1 })],
    ['{"latitude": 1.2, "name": "cut', 'text', '[位置]'],
    ['{"fileName": "a.pdf", "size', 'text', '[文件]'],
    ['{"fileName": "v.mp4", "type": "video", "size', 'text', '[视频]'],
    ['{not json at all', 'text', '{not json at all'],
  ])('%s (%s) → %s', (value, type, expected) => {
    expect(conversationPreviewFromText(value, type, 'zh-CN')).toBe(expected)
  })

  it('uses the English labels in English', () => {
    expect(conversationPreviewFromText('https://x.test/a', 'text', 'en-US')).toBe('[Image]')
    expect(conversationPreviewFromText('Park', 'location', 'en-US')).toBe('[Location] Park')
  })
})

describe('list preview', () => {
  it.each([
    ['', 'text', ''],
    ['[红包]', 'text', '[红包]'],
    ['https://x.test/a', 'text', '[图片]'],
    ['v.ogg', 'audio', '[语音]'],
    ['公园', 'location', '[位置] 公园'],
    ['[位置] 公园', 'location', '[位置] 公园'],
    ['anything', 'forward', '转发自 '],
    ['', 'system', ''],
    ['系统消息', 'system', '系统消息'],
    [json({ type: 'friend', userName: 'Ann' }), 'card', '[好友名片] Ann'],
    [json({ type: 'friend' }), 'card', '[好友名片] '],
    [json({ type: 'enterprise', enterpriseName: 'Acme' }), 'text', '[圈子名片] Acme'],
    ['{"type":"friend","userName":"cut', 'text', '[名片]'],
    ['plain', 'card', 'plain'],
    ['hello', 'text', 'hello'],
  ])('%s (%s) → %s', (value, type, expected) => {
    expect(listPreview(value, type, 'zh-CN')).toBe(expected)
  })

  it('labels a red packet in English', () => {
    expect(listPreview('[红包]', 'text', 'en-US')).toBe('[Red packet]')
  })
})

describe('getMessageText', () => {
  it.each([
    [{ messageType: 'text', content: 'hi' }, 'hi'],
    [{ messageType: 'text', content: 'x', metadata: { redPacket: { redPacketId: 'r' } } }, '[红包]'],
    [{ messageType: 'system', content: json({ system: { action: 'group_dissolve', data: { operatorName: 'Ann' } } }) }, 'Ann 解散了群聊'],
    [{ messageType: 'location', content: { text: 'Park', latitude: 1 } }, 'Park'],
    [{ messageType: 'card', content: { card: {} } }, '[非文本消息]'],
  ])('%j', (message, expected) => {
    expect(getMessageText(message, 'zh-CN')).toBe(expected)
  })
})
