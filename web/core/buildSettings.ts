// Build settings that reach the web application; each is empty unless the build sets it.
const env = import.meta.env as unknown as Record<string, string | undefined>
const read = (key: string): string => (typeof env[key] === 'string' ? (env[key] as string).trim() : '')

export const buildSettings = {
  API_URL: read('API_URL'),
  WS_URL: read('WS_URL'),
  WS_PORT: read('WS_PORT'),
  S3_CDN_URL: read('S3_CDN_URL'),
  TURN_SERVER_URL: read('TURN_SERVER_URL'),
  TURN_SERVER_USERNAME: read('TURN_SERVER_USERNAME'),
  TURN_SERVER_CREDENTIAL: read('TURN_SERVER_CREDENTIAL'),
  MAPBOX_TOKEN: read('MAPBOX_TOKEN'),
  ANALYTICS_KEY: read('ANALYTICS_KEY'),
  ANALYTICS_HOST: read('ANALYTICS_HOST'),
  ANALYTICS_RECORDING: read('ANALYTICS_RECORDING'),
  /** The word that arms the sign-in page's hold for the diagnostics panel (default "tracevu"). */
  DIAGNOSTICS_UNLOCK_WORD: read('DIAGNOSTICS_UNLOCK_WORD'),
  /** The host of Telegram's public web links for the help centre (default "t.me"). */
  TELEGRAM_WEB_HOST: read('TELEGRAM_WEB_HOST'),
} as const
