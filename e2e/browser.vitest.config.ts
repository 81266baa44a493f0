import { defineConfig } from 'vitest/config'
import { fileURLToPath, URL } from 'node:url'
import { catalogueSplit } from '../web/locales/tools/vitePlugin.ts'

// The web app in Debian's Chromium against a real devservice (see e2e/support/*.ts).
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  // Specs that import web modules reach the catalogues through the request layer.
  plugins: [catalogueSplit({ webDir: fileURLToPath(new URL('../web', import.meta.url)), allEager: true })],
  resolve: {
    alias: { '@': fileURLToPath(new URL('../web', import.meta.url)) },
  },
  test: {
    include: ['e2e/browser/**/*.e2e.ts'],
    environment: 'node',
    // Outer limits only: the waits inside end on what they wait for.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // expect.poll waits for what it expects; its own 1 s default is a timing bet on a loaded machine.
    expect: { poll: { timeout: 30_000 } },
    // Each file starts its own devservice and browser; a few at a time keep the machine responsive.
    fileParallelism: true,
    maxWorkers: 2,
    restoreMocks: true,
  },
})
