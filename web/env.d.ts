/// <reference types="vite/client" />
interface ImportMetaEnv {
  readonly API_URL: string
  readonly WS_URL: string
  readonly WS_PORT?: string
  readonly S3_CDN_URL?: string
  /** Host of stock photographs (recommended avatars, preset chat backgrounds). */
  readonly STOCK_PHOTO_URL?: string
  /** Online office-document viewer (the file's address goes in its `src`); empty: download instead. */
  readonly VITE_OFFICE_VIEWER_URL?: string
}
interface ImportMeta {
  readonly env: ImportMetaEnv
}
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
declare module 'virtual:catalogues' {
  type Tree = Record<string, unknown>
  /** One lazily loaded namespace: its tree in each locale. */
  export type NamespaceChunk = Record<'zh-CN' | 'en-US', Tree>
  export type NamespaceSource = () => Promise<{ default: NamespaceChunk }>
  /** The namespaces the entry carries, per locale (none in the build; every one in the unit tests). */
  export const eagerCatalogues: Record<'zh-CN' | 'en-US', Record<string, Tree>>
  /** Per locale, a loader of its start-up namespaces (none in the unit tests). */
  export const eagerLocales: Partial<Record<'zh-CN' | 'en-US', () => Promise<{ default: Record<string, Tree> }>>>
  /** Every other namespace, loaded on demand. */
  export const lazyNamespaces: Record<string, NamespaceSource>
  /** The lazy namespaces of what the frame loads after the first screen, loaded beside it. */
  export const besideNamespaces: string[]
  /** Per page module ("chat/pages/Chat.vue"), the lazy namespaces it needs. */
  export const pageNamespaces: Record<string, string[]>
}
