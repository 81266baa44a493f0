// Builds the forward dialog page: bench/forward-dialog → dist-bench/forward-dialog.
import { benchPageConfig } from '../support/pageConfig.ts'

export default benchPageConfig('forward-dialog')
