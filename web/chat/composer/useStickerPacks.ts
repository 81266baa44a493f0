// The sticker packs of the picker: configuration, the user's added packs, and each pack's
// stickers read once, silently.
import { computed, ref } from 'vue'
import { getPublicConfigs } from '@/core/publicConfig'
import type { StickerRecord } from './recentItems'
import {
  enabledPackIds,
  fetchPackStickers,
  parseStickerConfig,
  readAddedPackIds,
  writeAddedPackIds,
  type StickerConfig,
  type StickerPack,
} from './stickers'

export interface StickerPackDeps {
  readConfig?: () => Promise<unknown>
  fetchStickers?: (pack: StickerPack) => Promise<StickerRecord[]>
  storage?: Storage
}

export function useStickerPacks(deps: StickerPackDeps = {}) {
  const storage = deps.storage ?? localStorage
  const readConfig = deps.readConfig ?? (async () => (await getPublicConfigs(['sticker'], { silent: true })).sticker)
  const fetchStickers = deps.fetchStickers ?? ((p: StickerPack) => fetchPackStickers(p))

  const config = ref<StickerConfig>({ defaultEnabledIds: [], packs: [] })
  const added = ref<number[]>(readAddedPackIds(storage))
  const stickers = ref<Record<number, StickerRecord[]>>({})
  const loadingIds = ref<number[]>([])
  const selectedPackId = ref<number | null>(null)

  const enabledIds = computed(() => enabledPackIds(config.value, added.value))
  const packById = (id: number) => config.value.packs.find((p) => p.id === id) ?? null
  const enabledPacks = computed(() => enabledIds.value.map(packById).filter((p): p is StickerPack => !!p))
  const addablePacks = computed(() => config.value.packs.filter((p) => !enabledIds.value.includes(p.id)))

  async function loadPack(id: number): Promise<void> {
    const pack = packById(id)
    if (!pack || stickers.value[id]?.length || loadingIds.value.includes(id)) return
    loadingIds.value = [...loadingIds.value, id]
    try {
      const list = await fetchStickers(pack)
      stickers.value = { ...stickers.value, [id]: list }
    } catch (e) {
      // Packs that cannot be read stay empty; nobody is told but the log.
      console.warn('[stickers] pack not read', id, e)
      stickers.value = { ...stickers.value, [id]: [] }
    } finally {
      loadingIds.value = loadingIds.value.filter((x) => x !== id)
    }
  }

  async function init(): Promise<void> {
    try {
      config.value = parseStickerConfig(await readConfig())
    } catch (e) {
      console.warn('[stickers] configuration not read', e)
    }
    selectedPackId.value = enabledIds.value[0] ?? null
    await Promise.all(enabledIds.value.map(loadPack))
  }

  function selectPack(id: number): void {
    selectedPackId.value = id
    void loadPack(id)
  }

  function addPack(id: number): void {
    if (added.value.includes(id)) return
    added.value = [...added.value, id]
    writeAddedPackIds(storage, added.value)
    void loadPack(id)
  }

  function tabImage(pack: StickerPack): string {
    return pack.titleImageUrl || stickers.value[pack.id]?.[0]?.url || ''
  }

  return { config, enabledPacks, addablePacks, stickers, loadingIds, selectedPackId, init, loadPack, selectPack, addPack, tabImage }
}
