import { describe, expect, it, vi } from 'vitest'
import { useSpeaker, type AudioOutput } from './speaker'

// A media element as far as the switch sees it: `setSinkId` can be told to refuse some devices.
class FakeSinkElement {
  muted = false
  sinkId = ''
  picks: string[] = []
  constructor(private refuse: (id: string) => unknown = () => null) {}
  async setSinkId(id: string) {
    this.picks.push(id)
    const err = this.refuse(id)
    if (err) throw err
    this.sinkId = id
  }
}

const PHONE: AudioOutput[] = [
  { deviceId: 'default', label: 'Default' },
  { deviceId: 'ear-spk', label: 'Ear speaker' },
  { deviceId: 'loud', label: 'Built-in Speakerphone' },
]

function setup(opts: { canPick?: boolean; outputs?: AudioOutput[]; elements?: FakeSinkElement[] } = {}) {
  const elements = opts.elements ?? [new FakeSinkElement(), new FakeSinkElement()]
  const failures: string[] = []
  const speaker = useSpeaker({
    platform: { canPick: opts.canPick ?? true, listOutputs: async () => opts.outputs ?? PHONE },
    elements: () => elements,
    fail: (m) => failures.push(m),
    fallbackText: () => 'speaker switch failed',
  })
  return { speaker, elements, failures }
}

describe('speaker switch with output choice', () => {
  it('starts on the earpiece side and moves every remote element between the outputs', async () => {
    const { speaker, elements, failures } = setup()
    expect(speaker.on.value).toBe(false)
    await speaker.start()
    expect(elements.map((e) => e.sinkId)).toEqual(['ear-spk', 'ear-spk'])
    await speaker.toggle()
    expect(speaker.on.value).toBe(true)
    expect(elements.map((e) => e.sinkId)).toEqual(['default', 'default'])
    await speaker.toggle()
    expect(elements.map((e) => e.sinkId)).toEqual(['ear-spk', 'ear-spk'])
    expect(speaker.silenced()).toBe(false)
    expect(failures).toEqual([])
  })

  it.each([
    ['听筒 (内置)', 'zh'],
    ['Phone receiver', 'receiver'],
    ['HANDSET', 'upper case'],
  ])('turning it off finds the earpiece labelled %s (%s)', async (label) => {
    const { speaker, elements } = setup({ canPick: true, outputs: [{ deviceId: 'd', label: 'Default' }, { deviceId: 'ear', label }] })
    speaker.on.value = true
    await speaker.toggle()
    expect(elements[0].sinkId).toBe('ear')
  })

  it('without an earpiece turning it off stays on "default"', async () => {
    const { speaker, elements } = setup({ outputs: [{ deviceId: 'hdmi', label: 'HDMI Output' }] })
    speaker.on.value = true
    await speaker.toggle()
    expect(speaker.on.value).toBe(false)
    expect(elements[0].sinkId).toBe('default')
  })

  it('when "default" is refused it takes a loudspeaker, never an earpiece that says speaker', async () => {
    const refuseDefault = (id: string) => (id === 'default' ? new Error('NotFoundError') : null)
    const { speaker, elements, failures } = setup({ elements: [new FakeSinkElement(refuseDefault)] })
    await speaker.toggle()
    expect(speaker.on.value).toBe(true)
    expect(elements[0].sinkId).toBe('loud')
    expect(failures).toEqual([])
  })

  it.each([
    ['the error text', new Error('Permission denied'), 'Permission denied'],
    ['the fallback text', { name: 'x' }, 'speaker switch failed'],
  ])('a final failure puts the switch back and shows %s', async (_, err, shown) => {
    // The first element moves, the second refuses everything but the earpiece it started on.
    const moving = new FakeSinkElement()
    const stuck = new FakeSinkElement((id) => (id === 'ear-spk' ? null : err))
    const { speaker, failures } = setup({ elements: [moving, stuck], outputs: PHONE.filter((o) => o.deviceId !== 'loud') })
    await speaker.start()
    await speaker.toggle()
    expect(speaker.on.value).toBe(false)
    expect(failures).toEqual([shown])
    // Both play through the output the switch shows again.
    expect([moving.sinkId, stuck.sinkId]).toEqual(['ear-spk', 'ear-spk'])
  })

  it('ignores a second press while the first one is still choosing', async () => {
    let release: () => void = () => {}
    const gate = new Promise<void>((r) => (release = r))
    const listOutputs = vi.fn(async () => {
      await gate
      return PHONE
    })
    const slow = useSpeaker({ platform: { canPick: true, listOutputs }, elements: () => [new FakeSinkElement()], fail: () => {}, fallbackText: () => '' })
    const first = slow.toggle()
    await slow.toggle()
    release()
    await first
    expect(slow.on.value).toBe(true)
    expect(listOutputs).toHaveBeenCalledTimes(1)
  })

  it('puts an element that joined later on the chosen output', async () => {
    const elements = [new FakeSinkElement()]
    const { speaker } = setup({ elements })
    await speaker.start()
    elements.push(new FakeSinkElement())
    speaker.follow()
    await Promise.resolve()
    expect(elements[1].sinkId).toBe('ear-spk')
  })
})

describe('speaker switch without output choice', () => {
  it('starts on and only silences or restores the remote media', async () => {
    const { speaker, elements } = setup({ canPick: false })
    expect(speaker.on.value).toBe(true)
    expect(speaker.silenced()).toBe(false)
    await speaker.start()
    await speaker.toggle()
    expect(speaker.on.value).toBe(false)
    expect(speaker.silenced()).toBe(true)
    speaker.follow()
    await speaker.toggle()
    expect(speaker.silenced()).toBe(false)
    expect(elements.flatMap((e) => e.picks)).toEqual([])
  })
})
