import { flushPromises, mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { testI18n } from '../pages/pageTestKit'
import PhoneInput from './PhoneInput.vue'

function host(initial: string) {
  const value = ref(initial)
  const input = ref<InstanceType<typeof PhoneInput> | null>(null)
  const Host = defineComponent({
    setup: () => () => h(PhoneInput, { ref: input, modelValue: value.value, 'onUpdate:modelValue': (v: string) => (value.value = v) }),
  })
  const wrapper = mount(Host, { global: { plugins: [testI18n()] }, attachTo: document.body })
  return { wrapper, value, input, number: () => wrapper.find('[data-test=phone-number] input').element as HTMLInputElement, code: () => wrapper.find('.ve-select-trigger').text() }
}

describe('PhoneInput', () => {
  it.each([
    ['8613812345678', '+86 中国', '13812345678'],
    ['66 081234567', '+66 泰国', '081234567'],
    ['', '+86 中国', ''],
  ])('reads %j as %s %s', async (initial, code, number) => {
    const p = host(initial)
    await flushPromises()
    expect(p.code()).toBe(code)
    expect(p.number().value).toBe(number)
  })

  it('keeps digits only, emits "<code> <number>", follows an outside change', async () => {
    const p = host('')
    await p.wrapper.find('[data-test=phone-number] input').setValue('138-1234 5678')
    expect(p.value.value).toBe('86 13812345678')
    expect(p.number().value).toBe('13812345678')
    p.value.value = '44 7911123456'
    await flushPromises()
    expect(p.code()).toBe('+44 英国')
    expect(p.number().value).toBe('7911123456')
  })

  it('validates on leaving the field and through its exposed check; typing clears the text', async () => {
    const p = host('86 1281234567')
    await p.wrapper.find('[data-test=phone-number] input').trigger('blur')
    expect(p.wrapper.find('[data-test=phone-error]').text()).toBe('中国手机号应为11位，且以1开头')
    await p.wrapper.find('[data-test=phone-number] input').setValue('12812345678')
    expect(p.wrapper.find('[data-test=phone-error]').exists()).toBe(false)
    expect(p.input.value?.validate()).toBe(false)
    await flushPromises()
    expect(p.wrapper.find('[data-test=phone-error]').text()).toBe('中国手机号格式不正确，第二位应为3-9')
    p.value.value = '66 081234567'
    await flushPromises()
    expect(p.input.value?.validate()).toBe(true)
  })
})
