// Files the app names by their root path (notification icons, sounds) are shipped in web/public,
// which the build copies to the root of the served app.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { describe, expect, it } from 'vitest'

const WEB = join(__dirname, '..')
const NAMED = /['"`](\/(?:sounds\/)?[A-Za-z0-9_-]+\.(?:png|ico|svg|mp3|wav|ogg))['"`]/g

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return name === 'public' || name === 'node_modules' ? [] : sources(path)
    return /\.(ts|vue|html)$/.test(name) && !/\.test\.ts$/.test(name) ? [path] : []
  })
}

describe('public files', () => {
  it('every root file the app names is shipped', () => {
    const named = new Map<string, string>()
    for (const file of sources(WEB)) {
      for (const m of readFileSync(file, 'utf8').matchAll(NAMED)) named.set(m[1]!, relative(WEB, file))
    }
    // The notification badge and icon are among them.
    expect([...named.keys()]).toEqual(expect.arrayContaining(['/logo.png', '/logo-badge.png']))
    const missing = [...named].filter(([path]) => !existsSync(join(WEB, 'public', path))).map(([path, from]) => `${path} (${from})`)
    expect(missing).toEqual([])
  })
})
