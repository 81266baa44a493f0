// The display-name rules bound to the app's sources. The contacts, groups and account features
// register their readers here when they start; until one does, its source knows nobody.

import { createDisplayNameResolver, type DisplayNameResolver, type DisplayNameSources } from './displayName'

const sources: DisplayNameSources = {
  getContact: () => undefined,
  getGroupMember: () => undefined,
  getCurrentUser: () => undefined,
}

export function registerDisplayNameSources(partial: Partial<DisplayNameSources>): void {
  Object.assign(sources, partial)
}

const resolver = createDisplayNameResolver({
  getContact: (id) => sources.getContact(id),
  getGroupMember: (groupId, userId) => sources.getGroupMember(groupId, userId),
  getCurrentUser: () => sources.getCurrentUser(),
})

export function useDisplayName(): DisplayNameResolver {
  return resolver
}

/** The signed-in user's id as the sources know it; empty when signed out. */
export function currentUserId(): string {
  try {
    const id = sources.getCurrentUser()?.id
    return id === undefined || id === null ? '' : String(id)
  } catch {
    return ''
  }
}
