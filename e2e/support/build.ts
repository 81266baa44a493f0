/**
 * What the build under test was made with, read from its CMake cache (VELNOR_BUILD names the
 * folder). The test build picks its own service address and keeps its own web build
 * (`make shell-test`), so specs take both from here rather than assuming port 4100 and dist/web.
 */
import { existsSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
// @ts-ignore plain ES module shared with the web build
import { DEFAULT_SERVICE_URL } from '../../scripts/service-settings.mjs'

export const repoRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)))

export function buildDir(): string {
  const b = process.env.VELNOR_BUILD
  if (!b) throw new Error('VELNOR_BUILD must name the CMake build folder')
  return resolve(repoRoot, b)
}

/** A setting the build was configured with (its CMake cache), or '' (also without a build). */
export function buildSetting(name: string): string {
  const b = process.env.VELNOR_BUILD
  const cache = b ? join(resolve(repoRoot, b), 'CMakeCache.txt') : ''
  if (!cache || !existsSync(cache)) return ''
  const m = new RegExp(`^${name}:(?:STRING|PATH|FILEPATH)=(.*)$`, 'm').exec(readFileSync(cache, 'utf8'))
  return m ? m[1].trim() : ''
}

/** The service address the build's shell and web build call. */
export function builtServiceUrl(): string {
  return buildSetting('VELNOR_SERVICE_URL') || process.env.VELNOR_SERVICE_URL || DEFAULT_SERVICE_URL
}

/** The web build to serve: $VELNOR_WEB_DIST, else the one the build embeds, else dist/web. */
export function builtWebDir(): string {
  return resolve(repoRoot, process.env.VELNOR_WEB_DIST || buildSetting('VELNOR_WEB_DIST') || 'dist/web')
}
