// Entry module: brings the application up in a fixed order. Imports evaluate in this order, so
// console capture starts before the catalogues and the router are created.
import './app/startCapture'

import { initAnalytics } from './core/analytics'
import { startApp } from './app/startApp'

// Each feature subscribes to the lifecycle from its own <feature>/setup.ts; importing them all
// here, before anything starts, is how a new feature joins without being named anywhere.
import.meta.glob('./*/setup.ts', { eager: true })

initAnalytics()

void startApp()
