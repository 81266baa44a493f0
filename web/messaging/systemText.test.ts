import { describe, expect, it } from 'vitest'
import { getSystemMessageText } from './systemText'

const sys = (action: string, data: Record<string, unknown> = {}) => ({ content: { system: { action, data } } })

// action, data, zh-CN, en-US
const table: Array<[string, Record<string, unknown>, string, string]> = [
  ['user_join', { operatorName: '老王', inviterId: 'a', operatorId: 'a', targetIds: ['b'], targetNames: ['小李'] }, '老王 邀请 小李 加入了群聊', '老王 invited 小李 to the group'],
  ['user_join', { operatorName: 'Ann', inviterId: 'a', operatorId: 'b', targetIds: ['b'], targetNames: ['Bob'] }, 'Bob 加入了群聊', 'Bob joined the group'],
  ['user_join', { targetNames: ['A', 'B', 'C'] }, 'A、B、C 加入了群聊', 'A, B, C joined the group'],
  ['user_join', {}, '新成员 加入了群聊', 'new members joined the group'],
  ['user_leave', { targetNames: ['Bob'] }, 'Bob 退出了群聊', 'Bob left the group'],
  ['user_kick', { operatorName: 'Ann', targetNames: ['Bob'] }, 'Ann 将 Bob 移出了群聊', 'Ann removed Bob from the group'],
  ['user_kick', { targetNames: ['Bob'] }, '系统消息 将 Bob 移出了群聊', 'System message removed Bob from the group'],
  ['group_create', { groupName: 'Team' }, '群聊“Team”已创建', 'Group "Team" was created'],
  ['group_create', {}, '群聊“未命名群聊”已创建', 'Group "Unnamed group" was created'],
  ['group_update', { operatorName: 'Ann', field: 'name', newValue: 'New' }, 'Ann 将群名称修改为“New”', 'Ann changed the group name to "New"'],
  ['group_update', { operatorName: 'Ann', field: 'avatar' }, 'Ann 更新了群头像', 'Ann updated the group avatar'],
  ['group_update', { operatorName: 'Ann', field: 'announcement' }, 'Ann 更新了群公告', 'Ann updated the group announcement'],
  ['group_update', { operatorName: 'Ann', field: 'rules' }, 'Ann 更新了群资料', 'Ann updated the group info'],
  ['group_dissolve', { operatorName: 'Ann' }, 'Ann 解散了群聊', 'Ann dissolved the group'],
  ['admin_add', { operatorName: 'Ann', targetNames: ['Bob'] }, 'Ann 将 Bob 设为管理员', 'Ann made Bob an admin'],
  ['admin_remove', { operatorName: 'Ann', targetNames: ['Bob'] }, 'Ann 取消了 Bob 的管理员身份', 'Ann removed Bob as admin'],
  ['owner_transfer', { operatorName: 'Ann', targetNames: ['Bob', 'Cy'] }, 'Ann 已将群主转让给 Bob', 'Ann transferred group ownership to Bob'],
  ['owner_transfer', { operatorName: 'Ann' }, 'Ann 已将群主转让给 未知用户', 'Ann transferred group ownership to Unknown User'],
  ['user_mute', { operatorName: 'Ann', targetNames: ['Bob'], muteUntil: '2024-03-05T06:30:00Z' }, 'Ann 将 Bob 禁言至 2024/03/05 14:30', 'Ann muted Bob until 03/05/2024, 14:30'],
  ['user_mute', { operatorName: 'Ann', targetNames: ['Bob'], muteUntil: 'soon' }, 'Ann 将 Bob 禁言', 'Ann muted Bob'],
  ['user_unmute', { operatorName: 'Ann', targetNames: ['Bob'] }, 'Ann 解除了 Bob 的禁言', 'Ann unmuted Bob'],
  ['mute_all_on', { operatorName: 'Ann' }, 'Ann 开启了全员禁言', 'Ann turned on mute for all members'],
  ['mute_all_off', { operatorName: 'Ann' }, 'Ann 关闭了全员禁言', 'Ann turned off mute for all members'],
  ['anonymous_chat_on', { operatorName: 'Ann' }, 'Ann 开启了匿名聊天', 'Ann turned on anonymous chat'],
  ['anonymous_chat_off', { operatorName: 'Ann' }, 'Ann 关闭了匿名聊天', 'Ann turned off anonymous chat'],
  ['cs_visitor_join', { nickname: ' Vic ' }, '访客 Vic 进入了会话', 'Visitor Vic joined the chat'],
  ['cs_visitor_join', { nickname: '  ' }, '访客进入了会话', 'A visitor joined the chat'],
  ['cs_visitor_leave', {}, '访客已离开', 'The visitor left'],
  ['cs_assigned', { agentName: 'Zed' }, '客服 Zed 已接入', 'Agent Zed has joined'],
  ['cs_assigned', {}, '客服已接入', 'An agent has joined'],
  ['cs_transferred', { fromAgentName: 'A', toAgentName: 'B' }, '会话已由 A 转接给 B', 'The chat was transferred from A to B'],
  ['cs_transferred', { fromAgentName: 'A' }, '会话已转接', 'The chat was transferred'],
  ['cs_closed', { closeReason: 'visitor_leave', closedBy: 'x' }, '访客已离开，会话已结束', 'The visitor left and the chat has ended'],
  ['cs_closed', { closedBy: 'agent1' }, '客服已结束会话', 'The agent ended the chat'],
  ['cs_closed', {}, '会话已结束', 'The chat has ended'],
  ['cs_reopened', { reopenedBy: 'visitor' }, '访客重新发起了会话', 'The visitor reopened the chat'],
  ['cs_reopened', { reopenedBy: 'agent' }, '会话已重新开启', 'The chat was reopened'],
  ['cs_satisfaction_invite', {}, '邀请你对本次服务进行评价', 'Please rate this service'],
  ['cs_satisfaction_submitted', { score: 5, comment: ' great ' }, '访客已提交评价：5 分 great', 'The visitor rated the service: 5 great'],
  ['cs_satisfaction_submitted', {}, '访客已提交评价：— 分 ', 'The visitor rated the service: — '],
  ['cs_unassigned', {}, '会话已回到待接入队列', 'The chat is back in the waiting queue'],
  ['cs_label_change', {}, '访客标签已更新', 'Visitor tags updated'],
  ['cs_remark_change', {}, '访客备注已更新', 'Visitor remark updated'],
  ['cs_agent_no_reply_reassign_offer', {}, '客服长时间未回复，可转接给其他客服', 'The agent has not replied for a while; the chat can be transferred to another agent'],
  ['cs_visitor_no_reply_close_offer', {}, '访客长时间未回复，可结束本次会话', 'The visitor has not replied for a while; the chat can be ended'],
  ['cs_ticket_created', { ticketCode: 'T-1', title: ' Broken ' }, '已创建工单 T-1：Broken', 'Ticket T-1 created: Broken'],
  ['cs_ticket_created', { code: 'T-2' }, '已创建工单 T-2：—', 'Ticket T-2 created: —'],
  ['cs_ticket_assigned', { code: 'T-3' }, '工单 T-3 已分派', 'Ticket T-3 assigned'],
  ['cs_ticket_status_changed', { code: 'T', from: 'open' }, '工单 T 状态由 open 变为 —', 'Ticket T status changed from open to —'],
  ['cs_ticket_replied', { code: 'T', snippet: ' thanks ' }, '工单 T 有新回复：thanks', 'New reply on ticket T: thanks'],
  ['cs_ticket_resolved', { code: 'T', summary: ' fixed ' }, '工单 T 已解决：fixed', 'Ticket T resolved：fixed'],
  ['cs_ticket_resolved', { code: 'T' }, '工单 T 已解决', 'Ticket T resolved'],
  ['cs_ticket_closed', { code: 'T' }, '工单 T 已关闭', 'Ticket T closed'],
  ['cs_ticket_reopened', { code: 'T' }, '工单 T 已重新打开', 'Ticket T reopened'],
  ['cs_ticket_sla_breach', { code: 'T' }, '工单 T 已超出服务时限', 'Ticket T has breached its SLA'],
  ['red_packet_claim', { claimerName: ' Ann ', senderName: 'Bob' }, 'Ann领取了Bob的红包', "Ann claimed Bob's red packet"],
  ['red_packet_claim', {}, '未知用户领取了未知用户的红包', "Unknown User claimed Unknown User's red packet"],
  ['cs_agent_no_reply_auto_reassign', {}, '客服长时间未回复，会话已自动转接', 'The agent did not reply in time; the chat was transferred automatically'],
  ['cs_visitor_no_reply_auto_close', {}, '访客长时间未回复，会话已自动结束', 'The visitor did not reply in time; the chat was closed automatically'],
  ['cs_unattended_auto_reply', { text: ' Back at 9 ' }, 'Back at 9', 'Back at 9'],
  ['cs_unattended_auto_reply', {}, '当前暂无客服在线，请留言，我们会尽快回复你', "No agent is available right now. Leave a message and we'll get back to you soon"],
  ['cs_escalated', { reason: ' abuse ' }, '会话已提交给管理员处理：abuse', 'The chat was escalated to an admin: abuse'],
  ['cs_escalated', {}, '会话已提交给管理员处理', 'The chat was escalated to an admin'],
  ['no_such_action', {}, '系统消息', 'System message'],
]

describe('getSystemMessageText', () => {
  it.each(table)('%s %j', (action, data, zh, en) => {
    expect(getSystemMessageText(sys(action, data), { locale: 'zh-CN', timeZone: 'Asia/Shanghai' })).toBe(zh)
    expect(getSystemMessageText(sys(action, data), { locale: 'en-US', timeZone: 'Asia/Shanghai' })).toBe(en)
  })

  it('parses JSON text content and falls back to the text or the default', () => {
    const json = JSON.stringify({ system: { action: 'user_leave', data: { targetNames: ['Bob'] } } })
    expect(getSystemMessageText({ content: json }, { locale: 'en-US' })).toBe('Bob left the group')
    expect(getSystemMessageText({ content: 'Bob pinned a message' }, { locale: 'en-US' })).toBe('Bob pinned a message')
    expect(getSystemMessageText({ content: '' }, { locale: 'zh-CN' })).toBe('系统消息')
    expect(getSystemMessageText({ content: { system: { data: {} } } }, { locale: 'zh-CN' })).toBe('系统消息')
    expect(getSystemMessageText(null, { locale: 'zh-CN' })).toBe('系统消息')
  })

  it('passes names through as text: markup in a name is not interpreted', () => {
    const text = getSystemMessageText(sys('user_leave', { targetNames: ['<img src=x onerror=alert(1)>'] }), { locale: 'en-US' })
    expect(text).toBe('<img src=x onerror=alert(1)> left the group')
  })
})
