// Builds the group member list and add-member picker page on its own: bench/groups → dist-bench/groups.
import { defineConfig } from 'vite'
import { benchPageConfig } from '../support/page-vite.ts'

export default defineConfig(benchPageConfig('groups'))
