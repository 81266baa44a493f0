// Builds the conversation-open page on its own (not part of the app): bench/conversation → dist-bench/conversation.
import { benchPageConfig } from '../support/pageConfig.ts'

export default benchPageConfig('conversation')
