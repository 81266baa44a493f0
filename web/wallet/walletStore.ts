// Store `wallet`: the balance, statistics and transaction pages of the signed-in account and the
// wallet configuration. The client shows the service's balance and never computes one.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { getPublicConfigs } from '@/core/publicConfig'
import { walletAPI, type CryptoRechargeBody, type TransferBody } from './api'
import { formatPoints as formatWith, type FormatPointsOptions } from './formatPoints'
import { DEFAULT_POINTS_NAME, normalizeWalletConfig, type WalletConfig } from './walletConfig'
import { announceLoaded } from '@/core/loadedParts'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

export interface Pagination {
  page: number
  limit: number
  total: number
  totalPages: number
}

const firstPagination = (): Pagination => ({ page: 1, limit: 20, total: 0, totalPages: 0 })

export const useWalletStore = defineStore('wallet', () => {
  const balance = ref<Rec | null>(null)
  const stats = ref<Rec | null>(null)
  const transactions = ref<Rec[]>([])
  const transactionPagination = ref<Pagination>(firstPagination())
  const loading = ref(false)
  const loadingTransactions = ref(false)
  const pointsDisplayConfig = ref<WalletConfig>(normalizeWalletConfig({}))
  let configRead = false
  let configReading: Promise<WalletConfig> | null = null

  const c = () => pointsDisplayConfig.value
  const availableBalance = computed(() => (typeof balance.value?.balance === 'number' ? balance.value.balance : 0))
  const frozenBalance = computed(() => (typeof balance.value?.frozenBalance === 'number' ? balance.value.frozenBalance : 0))
  const currency = computed(() => c().pointsDisplayName || (typeof balance.value?.currency === 'string' && balance.value.currency) || DEFAULT_POINTS_NAME)
  const amountUnitLabel = computed(() => c().pointsDisplaySymbol || c().pointsDisplayName || DEFAULT_POINTS_NAME)
  const walletEnabled = computed(() => c().walletEnabled)
  const pointsRechargeEnabled = computed(() => c().walletEnabled && c().pointsRechargeEnabled)
  const pointsWithdrawalEnabled = computed(() => c().walletEnabled && c().pointsWithdrawalEnabled)
  const redPacketEnabled = computed(() => c().walletEnabled && c().redPacketEnabled)
  const privateRedPacketEnabled = computed(() => redPacketEnabled.value && c().redPacketPrivateEnabled)
  const groupRedPacketEnabled = computed(() => redPacketEnabled.value && c().redPacketGroupEnabled)
  const redPacketMaxGroupCount = computed(() => c().redPacketMaxGroupCount)
  const redPacketMinAmount = computed(() => c().redPacketMinAmount)
  const redPacketMaxAmount = computed(() => c().redPacketMaxAmount)

  /** Read once; later calls answer the kept value unless forced; a read in flight is shared. */
  function fetchDisplayConfig(force = false): Promise<WalletConfig> {
    if (!force && configRead) return Promise.resolve(pointsDisplayConfig.value)
    if (!force && configReading) return configReading
    const reading = getPublicConfigs(['wallet'], { silent: true })
      .then((configs) => normalizeWalletConfig(isRec(configs.wallet) ? configs.wallet : {}))
      .catch(() => normalizeWalletConfig({}))
      .then((config) => {
        pointsDisplayConfig.value = config
        configRead = true
        if (configReading === reading) configReading = null
        return config
      })
    configReading = reading
    return reading
  }

  function formatPoints(value: unknown, options: FormatPointsOptions = {}): string {
    return formatWith(value, pointsDisplayConfig.value, options)
  }

  async function fetchBalance() {
    loading.value = true
    try {
      const [result] = await Promise.all([walletAPI.getBalance(), fetchDisplayConfig()])
      if (result.success && isRec(result.data)) balance.value = result.data
      return result
    } finally {
      loading.value = false
    }
  }

  async function fetchStats() {
    await fetchDisplayConfig()
    try {
      const result = await walletAPI.getStats()
      if (result.success && isRec(result.data)) stats.value = result.data
      return result
    } catch {
      return { success: false, message: '' }
    }
  }

  async function fetchTransactions(query: { page?: number; limit?: number; type?: string } = {}) {
    await fetchDisplayConfig()
    loadingTransactions.value = true
    try {
      const page = query.page ?? 1
      const result = await walletAPI.getTransactions({ limit: transactionPagination.value.limit, ...query, page })
      const data = isRec(result.data) ? result.data : {}
      if (result.success) {
        const list = Array.isArray(data.transactions) ? (data.transactions as Rec[]) : []
        transactions.value = page > 1 ? [...transactions.value, ...list] : list
        if (isRec(data.pagination)) transactionPagination.value = { ...firstPagination(), ...(data.pagination as Partial<Pagination>) }
      }
      return result
    } finally {
      loadingTransactions.value = false
    }
  }

  async function transferPointsToFriend(body: TransferBody) {
    const result = await walletAPI.transferPointsToFriend(body)
    if (result.success) await Promise.all([fetchBalance(), fetchStats()])
    return result
  }

  function reset(): void {
    balance.value = null
    stats.value = null
    transactions.value = []
    transactionPagination.value = firstPagination()
  }

  void fetchDisplayConfig()

  return {
    balance,
    stats,
    transactions,
    transactionPagination,
    loading,
    loadingTransactions,
    pointsDisplayConfig,
    availableBalance,
    frozenBalance,
    currency,
    amountUnitLabel,
    walletEnabled,
    pointsRechargeEnabled,
    pointsWithdrawalEnabled,
    redPacketEnabled,
    privateRedPacketEnabled,
    groupRedPacketEnabled,
    redPacketMaxGroupCount,
    redPacketMinAmount,
    redPacketMaxAmount,
    fetchDisplayConfig,
    formatPoints,
    fetchBalance,
    fetchStats,
    fetchTransactions,
    transferPointsToFriend,
    reset,
    fetchTransactionDetail: (id: string) => walletAPI.getTransactionDetail(id),
    requestRecharge: (body: Rec) => walletAPI.requestRecharge(body),
    fetchRechargeChannels: () => walletAPI.listRechargeChannels(),
    createCryptoRechargeOrder: (body: CryptoRechargeBody) => walletAPI.createCryptoRechargeOrder(body),
    fetchMyCryptoRechargeOrders: (params: { page?: number; limit?: number } = {}) => walletAPI.listMyCryptoRechargeOrders(params),
    fetchWithdrawalAddresses: () => walletAPI.listWithdrawalAddresses(),
    createWithdrawalAddress: (body: { asset: string; network: string; address: string; label?: string }) => walletAPI.createWithdrawalAddress(body),
    updateWithdrawalAddress: (id: string, patch: Rec) => walletAPI.updateWithdrawalAddress(id, patch),
    deleteWithdrawalAddress: (id: string) => walletAPI.deleteWithdrawalAddress(id),
    createPointsWithdrawalOrder: (body: { withdrawalAddressId: string; pointsAmount: number }) => walletAPI.createPointsWithdrawalOrder(body),
    fetchMyPointsWithdrawalOrders: (params: { page?: number; limit?: number } = {}) => walletAPI.listMyPointsWithdrawalOrders(params),
  }
})

announceLoaded('walletStore', useWalletStore)
