// A signed-in device as the devices page shows it.
import { str } from '@/models/user'

export type DeviceType = 'mobile' | 'tablet' | 'desktop' | 'unknown'

export interface Device {
  id: string
  deviceId: string
  type: DeviceType
  name: string
  os: string
  location: string
  lastActive: string
}

const TYPES: DeviceType[] = ['mobile', 'tablet', 'desktop', 'unknown']

/** A device record of the service; anything missing stays empty (the page shows its defaults). */
export function toDevice(raw: unknown): Device {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {}
  const type = TYPES.includes(r.type as DeviceType) ? (r.type as DeviceType) : 'unknown'
  return {
    id: str(r.id),
    deviceId: str(r.deviceId),
    type,
    name: str(r.name),
    os: str(r.os),
    location: str(r.location),
    lastActive: str(r.lastActive),
  }
}

/** 1 for the current device when there is one, plus the others. */
export function deviceCount(data: { currentDevice?: unknown; otherDevices?: unknown } | undefined): number {
  const others = Array.isArray(data?.otherDevices) ? data.otherDevices.length : 0
  return (data?.currentDevice ? 1 : 0) + others
}
