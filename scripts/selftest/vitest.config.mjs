// Runs one planted fixture folder (VELNOR_FIXTURE) so the suite counter can be tried on it.
import { defineConfig } from 'vitest/config'
import { fileURLToPath, URL } from 'node:url'

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: [`fixtures/${process.env.VELNOR_FIXTURE}/*.fixture.mjs`],
    environment: 'node',
  },
})
