import { describe, expect, it, vi } from 'vitest'
import { gateAlert, runEnterpriseGate, type GateStore } from './gate'
import { zhTexts } from './testTexts'

function store(over: Partial<GateStore> = {}): GateStore {
  return {
    user: { id: 'u1' },
    currentEnterprise: null,
    currentEnterpriseId: null,
    fetchCurrentEnterprise: vi.fn(async () => undefined),
    switchCurrentEnterprise: vi.fn(async () => undefined),
    ...over,
  }
}
const quiet = () => undefined

describe('enterprise gate', () => {
  it('passes with a current active enterprise without asking the service', async () => {
    const s = store({ currentEnterprise: { id: 'e1', status: 'active' }, currentEnterpriseId: 'e1' })
    const mine = vi.fn()
    expect(await runEnterpriseGate({ store: s, getMyEnterprises: mine, log: quiet })).toEqual({ ok: true, enterpriseId: 'e1' })
    expect(s.fetchCurrentEnterprise).not.toHaveBeenCalled()
    expect(mine).not.toHaveBeenCalled()
  })

  it('makes the first of my enterprises current when the service names none, even when the switch fails', async () => {
    const s = store({ switchCurrentEnterprise: vi.fn(async () => Promise.reject(new Error('down'))) })
    const outcome = await runEnterpriseGate({ store: s, getMyEnterprises: async () => [{ id: 'e7', status: 'approved' }, { id: 'e8' }], log: quiet })
    expect(outcome).toEqual({ ok: true, enterpriseId: 'e7' })
    expect(s.currentEnterprise).toEqual({ id: 'e7', status: 'approved' })
    expect(s.switchCurrentEnterprise).toHaveBeenCalledWith('e7')
  })

  it('refuses without any enterprise, also when the loads fail', async () => {
    const s = store({ fetchCurrentEnterprise: vi.fn(async () => Promise.reject(new Error('x'))) })
    expect(await runEnterpriseGate({ store: s, getMyEnterprises: async () => Promise.reject(new Error('y')), log: quiet })).toEqual({ ok: false, reason: 'none', owner: false })
  })

  it("takes the user's own current enterprise id as a last resort", async () => {
    const s = store({ user: { id: 'u1', currentEnterpriseId: 'e3' } })
    expect(await runEnterpriseGate({ store: s, getMyEnterprises: async () => [], log: quiet })).toEqual({ ok: true, enterpriseId: 'e3' })
  })

  it.each([
    ['pending', {}, false],
    ['rejected', {}, false],
    ['disabled', { role: 'owner' }, true],
    ['disabled', { ownerId: 'u1' }, true],
    ['disabled', { createdBy: 'u1' }, true],
    ['disabled', { ownerId: 'u2' }, false],
  ])('refuses a %s enterprise (%j → owner %s)', async (status, extra, owner) => {
    const s = store({ currentEnterprise: { id: 'e1', status, ...extra } })
    expect(await runEnterpriseGate({ store: s, getMyEnterprises: async () => [], log: quiet })).toEqual({ ok: false, reason: status, owner })
  })

  it("tells the owner of a disabled enterprise apart, in the form's and the hub's words", () => {
    const texts = zhTexts()
    expect(gateAlert({ ok: false, reason: 'disabled', owner: true }, 'form', texts)).toMatchObject({ type: 'danger', message: '圈子已被禁用，在解封前您只能执行注销操作。' })
    expect(gateAlert({ ok: false, reason: 'disabled', owner: false }, 'hub', texts)).toMatchObject({ type: 'danger', message: '圈子已被禁用，暂时无法使用审批功能' })
    expect(gateAlert({ ok: false, reason: 'none', owner: false }, 'form', texts)).toEqual({ title: '提示', message: '您需要先加入圈子才能发起审批', confirmButtonText: '知道了', type: 'warning' })
    expect(gateAlert({ ok: false, reason: 'none', owner: false }, 'hub', texts).message).toBe('您需要先加入圈子才能使用审批功能')
  })
})
