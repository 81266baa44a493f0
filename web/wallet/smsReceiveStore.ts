// Store `smsReceive`: the countries on offer and the account's rented numbers.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { smsReceiveAPI } from './smsReceiveAPI'
import type { Pagination } from './walletStore'
import { announceLoaded } from '@/core/loadedParts'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const firstPagination = (): Pagination => ({ page: 1, limit: 20, total: 0, totalPages: 0 })

export const useSmsReceiveStore = defineStore('smsReceive', () => {
  const countries = ref<Rec[]>([])
  const myNumbers = ref<Rec[]>([])
  const numbersPagination = ref<Pagination>(firstPagination())
  const loading = ref(false)

  async function fetchCountries() {
    const result = await smsReceiveAPI.getCountries()
    if (result.success && isRec(result.data) && Array.isArray(result.data.countries)) countries.value = result.data.countries as Rec[]
    return result
  }

  async function fetchMyNumbers(params: { page?: number; limit?: number } = {}) {
    loading.value = true
    try {
      const page = params.page ?? 1
      const result = await smsReceiveAPI.getMyNumbers({ limit: 20, ...params, page })
      if (result.success && isRec(result.data)) {
        const list = Array.isArray(result.data.numbers) ? (result.data.numbers as Rec[]) : []
        myNumbers.value = page > 1 ? [...myNumbers.value, ...list] : list
        if (isRec(result.data.pagination)) numbersPagination.value = { ...firstPagination(), ...(result.data.pagination as Partial<Pagination>) }
      }
      return result
    } finally {
      loading.value = false
    }
  }

  function reset(): void {
    countries.value = []
    myNumbers.value = []
    numbersPagination.value = firstPagination()
  }

  return {
    countries,
    myNumbers,
    numbersPagination,
    loading,
    fetchCountries,
    fetchMyNumbers,
    rentNumber: smsReceiveAPI.rentNumber,
    renewNumber: smsReceiveAPI.renewNumber,
    releaseNumber: smsReceiveAPI.releaseNumber,
    reset,
  }
})

announceLoaded('smsReceiveStore', useSmsReceiveStore)
