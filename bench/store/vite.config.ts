// Builds the ingest page on its own (not part of the app): bench/store → dist-bench/store.
import { defineConfig } from 'vite'
import { fileURLToPath, URL } from 'node:url'
import { catalogueSplit } from '../../web/locales/tools/vitePlugin.ts'

const webDir = fileURLToPath(new URL('../../web', import.meta.url))

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  logLevel: 'warn',
  // The catalogues as the app has them; the page renders nothing, so every namespace is eager.
  plugins: [catalogueSplit({ webDir, allEager: true })],
  resolve: {
    alias: { '@': webDir },
  },
  build: {
    outDir: fileURLToPath(new URL('../../dist-bench/store', import.meta.url)),
    emptyOutDir: true,
    target: 'es2020',
    minify: process.env.BENCH_MINIFY !== '0',
  },
})
