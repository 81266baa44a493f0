import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'
import { serviceSettings } from './scripts/service-settings.mjs'
import { sideEffectModules, sideEffectsOf } from './scripts/side-effect-modules.mjs'
import { catalogueSplit, isLocaleChunk } from './web/locales/tools/vitePlugin.ts'

// The chunks of the pages a start shows first (see web/app/routes.ts).
const FIRST_SCREEN_PAGES = /^assets\/(Home|Messages|Login)-[\w-]+\.js$/

const webDir = fileURLToPath(new URL('./web', import.meta.url))
const webSideEffects = sideEffectsOf(webDir, sideEffectModules(webDir))

// One service-host setting feeds API_URL / WS_URL (the shell derives its policy and scopes from the same value).
const svc = serviceSettings(process.env.VELNOR_SERVICE_URL)
process.env.API_URL ??= svc.apiUrl
process.env.WS_URL ??= svc.wsUrl

export default defineConfig({
  root: fileURLToPath(new URL('./web', import.meta.url)),
  base: '/',
  publicDir: fileURLToPath(new URL('./web/public', import.meta.url)),
  envDir: fileURLToPath(new URL('.', import.meta.url)),
  // Every build setting of web/core/buildSettings.ts must match one of these, or the build drops it.
  envPrefix: ['VITE_', 'API_URL', 'WS_URL', 'WS_PORT', 'S3_CDN_URL', 'TURN_', 'STUN_', 'ANALYTICS_', 'MAPBOX_', 'NOMINATIM_', 'STICKER_', 'STOCK_', 'DIAGNOSTICS_', 'TELEGRAM_'],
  // The catalogues: the frame's and sign-in pages' namespaces in the entry (the default locale's;
  // the other locale's in a chunk of their own), every other one a chunk loaded with the pages that
  // use it. Unit tests register them all at start, so a page mounted on its own shows its texts.
  plugins: [vue(), catalogueSplit({ webDir, allEager: !!process.env.VITEST })],
  // The catalogue library's legacy interface and its global components, which the app does not
  // use, stay out of the build (the unit tests keep the library whole for their own set-ups).
  define: process.env.VITEST ? {} : { __VUE_I18N_LEGACY_API__: 'false', __VUE_I18N_FULL_INSTALL__: 'false' },
  resolve: {
    alias: { '@': fileURLToPath(new URL('./web', import.meta.url)) },
  },
  build: {
    outDir: fileURLToPath(new URL('./dist/web', import.meta.url)),
    emptyOutDir: true,
    target: 'es2020',
    // The preload polyfill runs inside the entry, after the entry's static imports are loaded, and
    // fetches them again where the host does not report modulepreload support (the shell's web
    // view): every preloaded module came twice. Hosts without the support load them through the
    // imports alone.
    //
    // A lazily loaded chunk brings its style sheets with it, and the first screen's pages (the
    // frame, the conversation list, sign-in) their modules too, fetched side by side. Every other
    // page's modules come through its own imports: the list of them, one per page in the entry,
    // weighed more than the few milliseconds they save on a local origin.
    modulePreload: {
      polyfill: false,
      resolveDependencies: (file, deps, { hostType }) =>
        hostType === 'html' || FIRST_SCREEN_PAGES.test(file) ? deps : deps.filter((d) => d.endsWith('.css')),
    },
    // Two vendor modules the page pre-loads beside the entry: the Vue stack and the catalogue
    // library.
    rolldownOptions: {
      // A module of web/ that nothing imports for its own sake is side-effect free, so the parts
      // of a feature's index.ts that the first screen does not use (components, stores of other
      // pages) stay in the chunks of the pages that do.
      treeshake: {
        moduleSideEffects: webSideEffects,
        manualPureFunctions: ['defineStore'],
      },
      output: {
        // A locale's start-up texts under a name the weight bench finds them by.
        chunkFileNames: (chunk) => (isLocaleChunk(chunk.facadeModuleId) ? 'assets/texts-[name]-[hash].js' : 'assets/[name]-[hash].js'),
        codeSplitting: {
          groups: [
            { name: 'vendor-vue', test: /node_modules[\\/](@vue|vue|vue-router|pinia|pinia-plugin-persistedstate)[\\/]/, priority: 3 },
            { name: 'vendor-i18n', test: /node_modules[\\/](vue-i18n|@intlify)[\\/]/, priority: 2 },
          ],
        },
      },
    },
  },
  server: { port: 5210, strictPort: true, host: '127.0.0.1' },
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['web/**/*.test.ts'],
    environment: 'happy-dom',
    setupFiles: ['web/test-setup.ts'],
    restoreMocks: true,
    // An outer limit for a test that hangs, not a speed check: a busy machine may take several
    // seconds over a test that takes milliseconds when idle.
    testTimeout: 60_000,
  },
})
