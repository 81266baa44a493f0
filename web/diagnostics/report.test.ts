import { describe, expect, it } from 'vitest'
import type { CapturedLog } from '@/core/consoleCapture'
import { buildDebugReport, buildTextReport, formatLogTime, logText, type ReportInput } from './report'

const at = (h: number, m: number, s: number, ms: number) => new Date(2024, 4, 6, h, m, s, ms).getTime()
const entry = (timestamp: number, level: CapturedLog['level'], text: string): CapturedLog => ({ timestamp, level, args: [text], text })

describe('log time', () => {
  it.each([
    [at(12, 3, 4, 960), '12:03:04.9'],
    [at(12, 3, 4, 999), '12:03:04.9'],
    [at(0, 0, 0, 0), '00:00:00.0'],
    [at(23, 59, 59, 100), '23:59:59.1'],
    [at(9, 5, 7, 49), '09:05:07.0'],
  ])('%s shows as %s (tenths cut, never a two-digit fraction)', (ts, text) => {
    expect(formatLogTime(ts)).toBe(text)
  })
})

function fixture(over: Partial<ReportInput> = {}): ReportInput {
  return {
    brand: 'Orvane',
    env: {
      client: '桌面客户端',
      platform: 'linux',
      arch: 'x86_64',
      osVersion: 'Linux 6.1',
      appVersion: 'v1.1.6',
      plugins: ['os', 'http', 'fs'],
      apiUrl: 'http://127.0.0.1:4100/api/v1',
      wsUrl: 'ws://127.0.0.1:4100/ws',
      debug: { hostname: 'localhost', protocol: 'velnor:', hasShellBridge: true, hasShellGlobal: false },
    },
    permissions: [
      { name: 'notifications', label: '通知', status: 'granted' },
      { name: 'camera', label: '摄像头', status: 'prompt' },
      { name: 'persistent-storage', label: '持久化存储', status: 'unavailable' },
    ],
    network: { isOnline: true, connectionType: 'wifi', quality: 'good' },
    ws: { connected: true, reconnecting: false, reconnectAttempts: 2 },
    logs: [entry(at(12, 0, 1, 250), 'log', 'started'), entry(at(12, 0, 2, 960), 'error', 'boom')],
    userAgent: 'Mozilla/5.0 (X11; Linux x86_64)',
    screen: { w: 1920, h: 1080, dpr: 1.5 },
    now: at(12, 30, 45, 0),
    user: { id: '7', username: 'alice' },
    ...over,
  }
}

describe('text report', () => {
  it('has every section, line for line', () => {
    expect(buildTextReport(fixture()).split('\n')).toEqual([
      '===== Orvane 调试报告 =====',
      '时间: 2024-05-06 12:30:45',
      '',
      '-- 环境 --',
      '客户端: 桌面客户端',
      '平台: linux',
      '架构: x86_64',
      '系统: Linux 6.1',
      'App: v1.1.6',
      'UA: Mozilla/5.0 (X11; Linux x86_64)',
      '屏幕: 1920x1080 @1.5x',
      'API: http://127.0.0.1:4100/api/v1',
      'WS: ws://127.0.0.1:4100/ws',
      '插件: os, http, fs',
      'hostname: localhost',
      'protocol: velnor:',
      '__VELNOR_SHELL__: 是',
      '',
      '-- 网络 --',
      '在线: 是',
      '类型: wifi',
      '质量: good',
      'WS连接: 是',
      'WS重连: 2 次',
      '',
      '-- 权限 --',
      '通知: 已授权',
      '摄像头: 未请求',
      '持久化存储: 不可用',
      '',
      '-- 最近日志 (2 条) --',
      '[12:00:01.2] [log] started',
      '[12:00:02.9] [error] boom',
      '',
      '===== 报告结束 =====',
    ])
  })

  it('without realtime status, plug-ins or detection values those lines drop out; "无" stands for no plug-ins', () => {
    const base = fixture()
    const lines = buildTextReport(fixture({ ws: null, env: { ...base.env, plugins: [], debug: null }, network: { isOnline: false, connectionType: 'unknown', quality: 'offline' } })).split('\n')
    expect(lines).toContain('插件: 无')
    expect(lines).toContain('在线: 否')
    expect(lines.some((l) => l.startsWith('WS连接') || l.startsWith('WS重连') || l.startsWith('hostname'))).toBe(false)
    expect(lines.slice(lines.indexOf('-- 网络 --'), lines.indexOf('-- 权限 --'))).toEqual(['-- 网络 --', '在线: 否', '类型: unknown', '质量: offline', ''])
  })

  it('shows the newest 50 lines, oldest first, and counts what it shows', () => {
    const logs = Array.from({ length: 70 }, (_, i) => entry(at(10, 0, 0, 0) + i * 1000, 'log', `line ${i}`))
    const lines = buildTextReport(fixture({ logs })).split('\n')
    const head = lines.indexOf('-- 最近日志 (50 条) --')
    expect(head).toBeGreaterThan(0)
    expect(lines[head + 1]).toBe('[10:00:20.0] [log] line 20')
    expect(lines[head + 50]).toBe('[10:01:09.0] [log] line 69')
    expect(lines[head + 51]).toBe('')
  })
})

describe('upload body', () => {
  it('carries the newest 200 entries as {t, lvl, msg} with the user and the screen', () => {
    const logs = Array.from({ length: 230 }, (_, i) => entry(1000 + i, i % 2 ? 'warn' : 'log', `m${i}`))
    const report = buildDebugReport(fixture({ logs }))
    expect(report.logs).toHaveLength(200)
    expect(report.logs[0]).toEqual({ t: 1030, lvl: 'log', msg: 'm30' })
    expect(report.logs[199]).toEqual({ t: 1229, lvl: 'warn', msg: 'm229' })
    expect(report).toMatchObject({ userId: '7', username: 'alice', screen: { w: 1920, h: 1080, dpr: 1.5 }, env: { appVersion: 'v1.1.6' }, ws: { connected: true } })
    expect(report.permissions[0]).toEqual({ name: 'notifications', status: 'granted' })
    expect(buildDebugReport(fixture({ user: null }))).toMatchObject({ userId: null, username: null })
  })

  it('the copied log is one "[time] [level] text" line per entry', () => {
    expect(logText(fixture().logs)).toBe('[12:00:01.2] [log] started\n[12:00:02.9] [error] boom')
  })
})
