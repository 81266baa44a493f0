// Builds the contact list page on its own (not part of the app): bench/contacts → dist-bench/contacts.
import { benchPageConfig } from '../support/pageConfig.ts'

export default benchPageConfig('contacts')
