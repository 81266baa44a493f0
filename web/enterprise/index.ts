// Enterprises (circles): the API, the store with its permission tests, the member picker.
export { enterpriseAPI } from './api'
export { useEnterpriseStore, isSelectableEnterprise, type EnterpriseStore } from './enterpriseStore'
export { loadEnterpriseStore, loadedEnterpriseStore } from './loadedStore'
export { CURRENT_ENTERPRISE_KEY } from './storageKeys'
export { PERMISSION_CODES, type PermissionCode } from './permissions'
export { registerApprovalChecks, type ApprovalChecks } from './transfer/approvalChecks'
export { default as ContactPicker } from './picker/ContactPicker.vue'
export { entriesOf as contactPickerEntriesOf, type ApprovalType, type ContactSource, type PickerEntry } from './picker/pickerEntries'
