import { buildSettings } from './buildSettings'

// Product analytics runs only when the build sets ANALYTICS_KEY. No analytics client is bundled
// in this build, so with no key (the default) every call here is a no-op.
interface AnalyticsClient {
  capturePageView(url: string): void
  identify(id: string, traits: { email?: string; name?: string }): void
  reset(): void
}

// Set by initAnalytics once a client is bundled.
const client = null as AnalyticsClient | null

export function initAnalytics(): boolean {
  if (!buildSettings.ANALYTICS_KEY) return false
  console.warn('[analytics] ANALYTICS_KEY is set but this build carries no analytics client; analytics stays off')
  return false
}

export function trackPageView(url: string): void {
  client?.capturePageView(url)
}

/** Tells the analytics client who is signed in. */
export function identifyUser(user: { id: string; email?: string; name?: string }): void {
  client?.identify(user.id, { email: user.email, name: user.name })
}

/** Forgets the signed-in identity. */
export function resetIdentity(): void {
  client?.reset()
}
