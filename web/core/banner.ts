import { reactive } from 'vue'

export type BannerType = 'info' | 'success' | 'error' | 'warning' | 'network'

export interface BannerAction {
  key: string
  text: string
  primary?: boolean
  icon?: string
  ariaLabel?: string
  handler?: () => void
}

export interface BannerOptions {
  type?: BannerType
  title?: string
  message?: string
  duration?: number
  persistent?: boolean
  actions?: BannerAction[]
}

export interface BannerState {
  visible: boolean
  type: BannerType
  title: string
  message: string
  duration: number
  persistent: boolean
  actions: BannerAction[]
}

/** The one in-app banner of the page. */
export const bannerState = reactive<BannerState>({
  visible: false,
  type: 'info',
  title: '',
  message: '',
  duration: 5000,
  persistent: false,
  actions: [],
})

export const inAppBanner = {
  show(options: BannerOptions = {}): void {
    bannerState.type = options.type ?? 'info'
    bannerState.title = options.title ?? ''
    bannerState.message = options.message ?? ''
    bannerState.duration = typeof options.duration === 'number' ? options.duration : 5000
    bannerState.persistent = options.persistent === true
    bannerState.actions = options.actions ? [...options.actions] : []
    bannerState.visible = true
  },
  hide(): void {
    bannerState.visible = false
  },
}
