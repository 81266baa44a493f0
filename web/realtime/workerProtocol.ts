// What the page and the socket worker say to each other.
export type WorkerCommand = { kind: 'open'; url: string } | { kind: 'send'; texts: string[] } | { kind: 'close' }

export type WorkerReport = { kind: 'open' } | { kind: 'frames'; frames: unknown[] } | { kind: 'close'; code: number } | { kind: 'error' }
