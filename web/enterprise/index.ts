// Enterprises (circles): my list, the current one, join applications and invitations.
export { enterpriseAPI } from './api'
export { useEnterpriseStore, isSelectableEnterprise, CURRENT_ENTERPRISE_KEY, type EnterpriseStore } from './enterpriseStore'
export { default as ContactPicker } from './picker/ContactPicker.vue'
export { entriesOf as contactPickerEntriesOf, type ContactSource, type PickerEntry } from './picker/pickerEntries'
