// The toast service: hands toasts to the container that the root view registers.
export type ToastType = 'success' | 'error' | 'warning' | 'info'

export interface ToastOptions {
  message: string
  type?: ToastType
  duration?: number
  closable?: boolean
  /** Accepted in place of `closable` when that is absent. */
  showClose?: boolean
}

export interface ToastContainerApi {
  addToast(options: ToastOptions): number
  removeToast(id: number): void
  clearAll(): void
}

let container: ToastContainerApi | null = null

export function setToastContainer(c: ToastContainerApi | null): void {
  container = c
}

function call<K extends keyof ToastContainerApi>(method: K, ...args: Parameters<ToastContainerApi[K]>): ReturnType<ToastContainerApi[K]> | undefined {
  const fn = container?.[method] as ((...a: unknown[]) => ReturnType<ToastContainerApi[K]>) | undefined
  if (!container || typeof fn !== 'function') {
    console.warn(`Toast container method ${method} not found`)
    return undefined
  }
  return fn.apply(container, args)
}

function normalize(input: string | ToastOptions): ToastOptions {
  if (typeof input === 'string') return { message: input }
  const out: ToastOptions = { message: input.message }
  if (input.type !== undefined) out.type = input.type
  if (input.duration !== undefined) out.duration = input.duration
  if (input.closable !== undefined) out.closable = input.closable
  else if (input.showClose !== undefined) out.closable = input.showClose
  return out
}

function typed(type: ToastType) {
  return (input: string | ToastOptions, duration?: number): number | undefined => {
    const opts = normalize(input)
    if (typeof input === 'string' && duration !== undefined) opts.duration = duration
    opts.type = type
    return call('addToast', opts)
  }
}

export const toast = {
  show(input: string | ToastOptions): number | undefined {
    return call('addToast', normalize(input))
  },
  success: typed('success'),
  error: typed('error'),
  warning: typed('warning'),
  info: typed('info'),
  close(id: number): void {
    call('removeToast', id)
  },
  clearAll(): void {
    call('clearAll')
  },
}

export function useToast() {
  return toast
}
