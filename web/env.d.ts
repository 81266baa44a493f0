/// <reference types="vite/client" />
interface ImportMetaEnv {
  readonly API_URL: string
  readonly WS_URL: string
  readonly WS_PORT?: string
  readonly S3_CDN_URL?: string
}
interface ImportMeta {
  readonly env: ImportMetaEnv
}
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
