// Groups: the detail and members the conversation page reads.
export { groupAPI, membersOf, type GroupAPI } from './api'
export { useGroupStore, type GroupMember } from './groupStore'
