// Builds the ingest page on its own (not part of the app): bench/store → dist-bench/store.
import { defineConfig } from 'vite'
import { fileURLToPath, URL } from 'node:url'

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  logLevel: 'warn',
  resolve: {
    alias: { '@': fileURLToPath(new URL('../../web', import.meta.url)) },
  },
  build: {
    outDir: fileURLToPath(new URL('../../dist-bench/store', import.meta.url)),
    emptyOutDir: true,
    target: 'es2020',
    minify: process.env.BENCH_MINIFY !== '0',
  },
})
