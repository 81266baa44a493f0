import { afterEach, describe, expect, it } from 'vitest'
import { installFakeShell, type FakeShell } from '@/platform/testSupport'
import { base64ToBytes } from '@/platform/shellHttp'
import { ExportTooLargeError, joinDirectory, saveBackupFile, saveExportPackage, type SaveHost } from './saveFile'

const MiB = 1024 * 1024
let shell: FakeShell | null = null
afterEach(() => {
  shell?.uninstall()
  shell = null
})

/** A mobile shell whose cache folder is /data/cache; `files` holds what the fs plug-in wrote. */
function mobileShell(o: { writable?: boolean; opens?: boolean } = {}) {
  const files = new Map<string, number[]>()
  shell = installFakeShell({
    'plugin:path|resolve_directory': () => '/data/cache/',
    'plugin:fs|mkdir': () => {
      if (o.writable === false) throw 'path not allowed'
      return null
    },
    'plugin:fs|write_file': (a) => {
      const bytes = [...base64ToBytes(String(a.data))]
      files.set(String(a.path), a.append ? [...(files.get(String(a.path)) ?? []), ...bytes] : bytes)
      return null
    },
    'plugin:opener|open_path': () => {
      if (o.opens === false) throw 'no application for this file'
      return null
    },
  })
  return { bridge: shell.bridge, files, shell }
}

function host(bridge: SaveHost['bridge'], o: { mobile?: boolean; canShare?: boolean; shareFails?: Error } = {}) {
  const seen: string[] = []
  const h: SaveHost = {
    mobileShell: o.mobile ?? true,
    bridge,
    canShareFiles: () => o.canShare ?? false,
    share: async (file) => {
      if (o.shareFails) throw o.shareFails
      seen.push(`shared ${file.name} ${file.size}`)
    },
    download: (blob, name) => void seen.push(`downloaded ${name} ${blob.size}`),
  }
  return { h, seen }
}

const bytes = (n: number) => new Blob([Uint8Array.from({ length: n }, (_, i) => (i * 7) & 0xff)], { type: 'application/zip' })
const abort = Object.assign(new Error('closed'), { name: 'AbortError' })

describe('saving an export package', () => {
  it('a mobile shell writes it into the cache folder in pieces and opens it', async () => {
    const { bridge, files, shell: s } = mobileShell()
    const blob = bytes(2 * MiB + 5)
    const { h, seen } = host(bridge)
    expect(await saveExportPackage(blob, 'velnor-export-1.zip', h)).toEqual({ kind: 'path', path: '/data/cache/exports/velnor-export-1.zip', opened: true })
    expect(s.callsOf('plugin:fs|mkdir')).toEqual([{ path: '/data/cache/exports', recursive: true }])
    expect(s.callsOf('plugin:fs|write_file').map((a) => a.append)).toEqual([false, true, true])
    expect(files.get('/data/cache/exports/velnor-export-1.zip')).toEqual([...new Uint8Array(await blob.arrayBuffer())])
    expect(s.callsOf('plugin:opener|open_path')).toEqual([{ path: '/data/cache/exports/velnor-export-1.zip' }])
    expect(seen).toEqual([])
  })

  it('reports the path without "opened" when the opener refuses', async () => {
    const { bridge } = mobileShell({ opens: false })
    expect(await saveExportPackage(bytes(10), 'a/b\\c.zip', host(bridge).h)).toEqual({ kind: 'path', path: '/data/cache/exports/a_b_c.zip', opened: false })
  })

  it.each<[string, number, { canShare?: boolean; shareFails?: Error }, string[] | 'too large' | 'cancelled']>([
    ['shares a small package', 1 * MiB, { canShare: true }, [`shared p.zip ${MiB}`]],
    ['shares exactly 8 MiB', 8 * MiB, { canShare: true }, [`shared p.zip ${8 * MiB}`]],
    ['refuses 9 MiB though it could share', 9 * MiB, { canShare: true }, 'too large'],
    ['refuses 9 MiB where nothing can share', 9 * MiB, { canShare: false }, 'too large'],
    ['downloads a small package where nothing can share', 1 * MiB, { canShare: false }, [`downloaded p.zip ${MiB}`]],
    ['ends quietly when the sheet is closed', 1 * MiB, { canShare: true, shareFails: abort }, 'cancelled'],
  ])('a mobile shell that cannot write into its cache folder %s', async (_what, size, o, expected) => {
    const { bridge } = mobileShell({ writable: false })
    const { h, seen } = host(bridge, o)
    const result = await saveExportPackage(bytes(size), 'p.zip', h).catch((e: unknown) => e)
    if (expected === 'too large') {
      expect(result).toBeInstanceOf(ExportTooLargeError)
      expect(seen).toEqual([])
    } else if (expected === 'cancelled') {
      expect(result).toEqual({ kind: 'cancelled' })
      expect(seen).toEqual([])
    } else {
      expect(seen).toEqual(expected)
    }
  })

  it('a failed share other than closing the sheet fails the save', async () => {
    const { bridge } = mobileShell({ writable: false })
    await expect(saveExportPackage(bytes(10), 'p.zip', host(bridge, { canShare: true, shareFails: new Error('share broke') }).h)).rejects.toThrow('share broke')
  })

  it('the desktop shell and browsers download it, touching no plug-in', async () => {
    const { bridge, shell: s } = mobileShell()
    const { h, seen } = host(bridge, { mobile: false, canShare: true })
    expect(await saveExportPackage(bytes(20), 'p.zip', h)).toEqual({ kind: 'downloaded' })
    expect(seen).toEqual(['downloaded p.zip 20'])
    expect(s.calls).toEqual([])
  })
})

describe('saving a cache backup', () => {
  it('shares a JSON file where files can be shared, whatever its size, else downloads it', async () => {
    const big = 'x'.repeat(9 * MiB)
    const sharing = host(null, { mobile: false, canShare: true })
    expect(await saveBackupFile(big, 'veim_cache_all.json', sharing.h)).toEqual({ kind: 'shared' })
    expect(sharing.seen).toEqual([`shared veim_cache_all.json ${9 * MiB}`])
    const plain = host(null, { mobile: false })
    expect(await saveBackupFile('{}', 'veim_cache_all.json', plain.h)).toEqual({ kind: 'downloaded' })
    expect(plain.seen).toEqual(['downloaded veim_cache_all.json 2'])
  })
})

it.each([
  ['/data/cache/', 'f.zip', '/data/cache/f.zip'],
  ['/data/cache', 'f.zip', '/data/cache/f.zip'],
  ['C:\\Users\\me', 'f.zip', 'C:\\Users\\me\\f.zip'],
  ['C:\\Users\\me\\', 'f.zip', 'C:\\Users\\me\\f.zip'],
])('joins %s and %s', (dir, name, joined) => {
  expect(joinDirectory(dir, name)).toBe(joined)
})
