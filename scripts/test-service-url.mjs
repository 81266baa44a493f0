// The service address a test build is made for, printed on stdout:
//
//   node scripts/test-service-url.mjs <build folder> [address]
//
// With an address (VELNOR_SERVICE_URL set by the caller), that address. Without one, the address
// the build folder already holds (<build>/service-url), else a port free on loopback now, picked
// below the kernel's ephemeral range so outgoing connections never take it in the meantime. The
// answer is kept in <build>/service-url: a build keeps its address, so a `make run` on the default
// port or another checkout's test run never stands where this build's tests expect their service.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { join } from 'node:path'
import { serviceSettings } from './service-settings.mjs'

const LOW = 20_000
const HIGH = 32_000

function canListen(port) {
  return new Promise((resolve) => {
    const s = createServer()
    s.once('error', () => resolve(false))
    s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)))
  })
}

async function freePort() {
  for (let tries = 0; tries < 200; tries++) {
    const port = LOW + Math.floor(Math.random() * (HIGH - LOW))
    if (await canListen(port)) return port
  }
  throw new Error(`no free port on 127.0.0.1 between ${LOW} and ${HIGH}`)
}

function stored(file) {
  try {
    const text = readFileSync(file, 'utf8').trim()
    return text ? serviceSettings(text).origin : null
  } catch {
    return null
  }
}

const [build, given] = process.argv.slice(2)
if (!build) {
  console.error('usage: node scripts/test-service-url.mjs <build folder> [address]')
  process.exit(2)
}
const file = join(build, 'service-url')
const url = given && given.trim() ? serviceSettings(given).origin : stored(file) ?? `http://127.0.0.1:${await freePort()}`
mkdirSync(build, { recursive: true })
writeFileSync(file, `${url}\n`)
console.log(url)
