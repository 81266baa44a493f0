// Builds the conversation list page on its own (not part of the app): bench/conversation-list → dist-bench/conversation-list.
import { benchPageConfig } from '../support/pageConfig.ts'

export default benchPageConfig('conversation-list')
