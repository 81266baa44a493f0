import { defineConfig } from 'vitest/config'
import { fileURLToPath, URL } from 'node:url'

// The real shell under Xvfb, driven through WebKitWebDriver (see e2e/support/webdriver.ts).
// Needs VELNOR_BUILD (the CMake build folder of a test build) and a display (xvfb-run).
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    include: ['e2e/shell/**/*.e2e.ts'],
    environment: 'node',
    // Outer limits only: the waits inside end on what they wait for (see support/webdriver.ts).
    testTimeout: 180_000,
    hookTimeout: 180_000,
    // expect.poll waits for what it expects; its own 1 s default is a timing bet on a loaded machine.
    expect: { poll: { timeout: 30_000 } },
    // Several specs stand in for the service on the one address the shell was built to call:
    // one file at a time.
    fileParallelism: false,
  },
})
