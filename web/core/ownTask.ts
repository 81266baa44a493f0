// Tasks of their own through a message channel: timers would be clamped once they chain and
// throttled in a hidden window, and a backlog's slices chain for seconds.
let channel: MessageChannel | null = null
const queue: Array<() => void> = []

/** Runs `work` in a task of its own, soon, after the tasks already queued. */
export function inTaskOfItsOwn(work: () => void): void {
  if (typeof MessageChannel === 'undefined') {
    setTimeout(work, 0)
    return
  }
  if (!channel) {
    channel = new MessageChannel()
    channel.port1.onmessage = () => queue.shift()?.()
  }
  queue.push(work)
  channel.port2.postMessage(null)
}
