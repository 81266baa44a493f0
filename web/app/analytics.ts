import { buildSettings } from './buildSettings'

// Product analytics runs only when the build sets ANALYTICS_KEY. No analytics client is bundled
// in this build, so with no key (the default) every call here is a no-op.
let client: { capturePageView(url: string): void } | null = null

export function initAnalytics(): boolean {
  if (!buildSettings.ANALYTICS_KEY) return false
  console.warn('[analytics] ANALYTICS_KEY is set but this build carries no analytics client; analytics stays off')
  return false
}

export function trackPageView(url: string): void {
  client?.capturePageView(url)
}
