// Builds the forward dialog page on its own (not part of the app): bench/forward-dialog → dist-bench/forward-dialog.
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'
import { catalogueSplit } from '../../web/locales/tools/vitePlugin.ts'

const webDir = fileURLToPath(new URL('../../web', import.meta.url))

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  logLevel: 'warn',
  // The catalogues as the app has them, every namespace eager: the page mounts the list directly.
  plugins: [vue(), catalogueSplit({ webDir, allEager: true })],
  resolve: {
    alias: { '@': webDir },
  },
  build: {
    outDir: fileURLToPath(new URL('../../dist-bench/forward-dialog', import.meta.url)),
    emptyOutDir: true,
    target: 'es2020',
    minify: process.env.BENCH_MINIFY !== '0',
  },
})
