// What the conversation page hands down to its rows: the re-measure hook of its virtual list,
// the group's members (for "@name" matching), and the red-packet opener. Each is optional; a row
// works without any of them.

import { inject, type InjectionKey } from 'vue'
import { REMEASURE_KEY } from '../rowSeam'
import { routeLocationKey, routerKey } from 'vue-router'
import type { MemberLike } from './bubbleRules'

/** Called with the message id whenever a row's height may have changed: the list's own seam. */
export { REMEASURE_KEY as REMEASURE_ROW } from '../rowSeam'
/** The known members of a group. */
export const GROUP_MEMBERS: InjectionKey<(groupId: string) => ReadonlyArray<MemberLike>> = Symbol('groupMembers')
/** Opens a red packet's detail over the page. */
export const OPEN_RED_PACKET_DETAIL: InjectionKey<(packetId: string) => void> = Symbol('openRedPacketDetail')

export function useRowContext() {
  return {
    remeasure: inject(REMEASURE_KEY, null),
    groupMembers: inject(GROUP_MEMBERS, null),
    openRedPacketDetail: inject(OPEN_RED_PACKET_DETAIL, null),
  }
}

/** Navigation from a bubble; a no-op when no router is installed (e.g. a row drawn alone). */
export function useBubbleNavigation() {
  const router = inject(routerKey, null)
  const route = inject(routeLocationKey, null)
  const go = (to: Parameters<NonNullable<typeof router>['push']>[0]) => {
    if (router) void router.push(to).catch(() => undefined)
  }
  return {
    /** Our in-app browser; anything but http(s) opens nothing. */
    openBrowser(url: string): void {
      if (!/^https?:\/\//i.test(url.trim())) return
      go({ path: '/browser', query: { url: url.trim(), returnTo: route?.fullPath ?? '/' } })
    },
    openMember(groupId: string, userId: string): void {
      go(`/group-member/${encodeURIComponent(groupId)}/${encodeURIComponent(userId)}`)
    },
    openContact(userId: string, visitor: boolean): void {
      go({ name: 'ContactDetail', params: { id: userId }, ...(visitor ? { query: { type: 'visitor' } } : {}) })
    },
    openProfile(): void {
      go('/profile')
    },
    openRedPacket(packetId: string): void {
      go({ name: 'RedPacketDetail', params: { id: packetId } })
    },
  }
}

