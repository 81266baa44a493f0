// The diagnostics feature's door.
export { useDebugPanel } from './useDebugPanel'
