// Imported by what sorts names on its first render (the contact list page): the converter comes
// in that chunk instead of the first screen's.
import { pinyin } from 'pinyin-pro'
import { providePinyin } from './pinyin'

providePinyin(pinyin)
