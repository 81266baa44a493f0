// The vite settings of a bench page built on its own (not part of the app): bench/<name> →
// dist-bench/<name>, with the app's `@` alias and its catalogues, every namespace eager, since the
// page mounts the app's pages directly.
import type { UserConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'
import { catalogueSplit } from '../../web/locales/tools/vitePlugin.ts'

const webDir = fileURLToPath(new URL('../../web', import.meta.url))

export function benchPageConfig(name: string): UserConfig {
  return {
    root: fileURLToPath(new URL(`../${name}`, import.meta.url)),
    base: './',
    logLevel: 'warn',
    plugins: [vue(), catalogueSplit({ webDir, allEager: true })],
    resolve: { alias: { '@': webDir } },
    build: {
      outDir: fileURLToPath(new URL(`../../dist-bench/${name}`, import.meta.url)),
      emptyOutDir: true,
      target: 'es2020',
      minify: process.env.BENCH_MINIFY !== '0',
    },
  }
}
