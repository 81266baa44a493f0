// The vite config of a bench page: bench/<name> → dist-bench/<name>, built on its own (not part of
// the app), with the catalogues as the app has them and every namespace eager (the page mounts its
// pieces directly).
import { defineConfig, type UserConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'
import { catalogueSplit } from '../../web/locales/tools/vitePlugin.ts'

const webDir = fileURLToPath(new URL('../../web', import.meta.url))

export function benchPageConfig(name: string): UserConfig {
  return defineConfig({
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
  })
}
