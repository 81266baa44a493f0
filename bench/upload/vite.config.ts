// Builds the upload bench page on its own: bench/upload → dist-bench/upload. API_URL (the bench's
// devservice) comes from the environment, as in the app's build.
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'
import { catalogueSplit } from '../../web/locales/tools/vitePlugin.ts'

const webDir = fileURLToPath(new URL('../../web', import.meta.url))

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  logLevel: 'warn',
  envPrefix: ['API_URL'],
  plugins: [vue(), catalogueSplit({ webDir, allEager: true })],
  resolve: {
    alias: { '@': webDir },
  },
  build: {
    outDir: fileURLToPath(new URL('../../dist-bench/upload', import.meta.url)),
    emptyOutDir: true,
    target: 'es2020',
  },
})
