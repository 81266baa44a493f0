import { describe, expect, it } from 'vitest'
import { runPhaseNow } from '@/core/lifecycle'
import './setup'

describe('check-in locks', () => {
  it('an account change drops every check-in lock and nothing else', () => {
    localStorage.clear()
    localStorage.setItem('checkIn_lockUntil_u1', '1')
    localStorage.setItem('checkIn_lockUntil_u2_e9', '2')
    localStorage.setItem('checkIn_other', '3')
    runPhaseNow('accountChanged', undefined)
    expect(Object.keys(localStorage).sort()).toEqual(['checkIn_other'])
  })
})
