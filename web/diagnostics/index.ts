// The diagnostics feature's door.
export { useDebugPanel } from './useDebugPanel'
export { APP_VERSION } from './report'
