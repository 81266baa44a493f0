// The panel's view of this page's host, wired to the platform and realtime modules.
import { getApiBaseUrl } from '@/core/apiBase'
import { buildSettings } from '@/core/buildSettings'
import { getDeviceInfo } from '@/platform/device'
import { getShellBridge, hasShellGlobal, isDesktopShell, isMobileShell } from '@/platform/host'
import { buildSocketUrl } from '@/realtime'
import { probePlugins, type EnvironmentSources } from './environment'

/** The socket address the realtime client would use, without its one-time ticket. */
export function socketAddress(): string {
  return buildSocketUrl('', buildSettings, window.location).replace(/\?ticket=.*$/, '')
}

export function browserEnvironmentSources(): EnvironmentSources {
  return {
    location: window.location,
    userAgent: navigator.userAgent,
    bridge: getShellBridge(),
    hasShellGlobal: hasShellGlobal(),
    isDesktopShell,
    isMobileShell,
    apiBase: getApiBaseUrl,
    socketAddress,
    deviceInfo: getDeviceInfo,
    probe: (bridge) => probePlugins(bridge),
  }
}
