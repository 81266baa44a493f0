// Groups: the group API, the group and join-request stores, and the group rules.
export { groupAPI, listOf, totalOf, type GroupAPI } from './api'
export { useGroupStore, type GroupStore } from './groupStore'
export { useGroupJoinRequestStore } from './joinRequestStore'
export { membersOf, readMember, readMembers, isMemberMuted, sortMembers, groupIdOf, isNotInGroup, type GroupMember, type GroupRecord } from './rules'
