import { describe, expect, it } from 'vitest'
import { buildSocketUrl } from './socketUrl'

const page = { protocol: 'https:', host: 'app.example:8443', hostname: 'app.example' }
const plainPage = { protocol: 'http:', host: 'localhost:5210', hostname: 'localhost' }

describe('socket address', () => {
  it.each([
    // [WS_URL, WS_PORT, API_URL, page, expected]
    ['wss://rt.example/', '', '', page, 'wss://rt.example?ticket=a%2Bb%2F%3D'],
    ['wss://rt.example//', '9000', '', page, 'wss://rt.example:9000?ticket=a%2Bb%2F%3D'],
    ['ws://rt.example:7000/socket', '9000', '', page, 'ws://rt.example:7000/socket?ticket=a%2Bb%2F%3D'],
    ['wss://rt.example/socket', '9000', '', page, 'wss://rt.example:9000/socket?ticket=a%2Bb%2F%3D'],
    ['', '', 'https://api.example/api/v1', page, 'wss://api.example/ws?ticket=a%2Bb%2F%3D'],
    ['', '', 'http://127.0.0.1:4100/api/v1', page, 'ws://127.0.0.1:4100/ws?ticket=a%2Bb%2F%3D'],
    ['/', '', '/api/v1', page, 'wss://app.example:4100?ticket=a%2Bb%2F%3D'],
    ['/', '5000', '/api/v1', plainPage, 'ws://localhost:5000?ticket=a%2Bb%2F%3D'],
    ['/gateway/ws', '', '/api/v1', page, 'wss://app.example:8443/gateway/ws?ticket=a%2Bb%2F%3D'],
    // Nothing set behind a relative API: the service's own socket path, not the page root.
    ['', '', '/api/v1', plainPage, 'ws://localhost:5210/ws?ticket=a%2Bb%2F%3D'],
  ])('WS_URL %j, WS_PORT %j, API_URL %j', (WS_URL, WS_PORT, API_URL, loc, expected) => {
    expect(buildSocketUrl('a+b/=', { WS_URL, WS_PORT, API_URL }, loc)).toBe(expected)
  })
})
