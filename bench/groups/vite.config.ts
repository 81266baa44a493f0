// Builds the group member list and add-member picker page on its own: bench/groups → dist-bench/groups.
import { benchPageConfig } from '../support/pageConfig.ts'

export default benchPageConfig('groups')
