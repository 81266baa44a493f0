// The emoji the picker offers, by category, in tab order.

export interface EmojiCategory {
  key: string
  icon: string
  titleKey: string
  emojis: string[]
}

export const EMOJI_CATEGORIES: EmojiCategory[] = [
  {
    key: 'smile',
    icon: '😀',
    titleKey: 'common.emojiPicker.emojiCategorySmile',
    emojis: Array.from('😀😁😂😃😄😅😆😇😈😉😊😋😌😍😎😏😐😑😒😓😔😕😖😗😘😙😚😛😜😝😞😟😠😡😢😣😤😥😦😧😨😩😪😫😬😭😮😯😰😱😲😳😴😵😶😷🙁🙂🙃🙄🤐🤑🤒🤓🤔🤕🤖🤗🤘🤙🤚🤛🤜🤝🤞🤟🤠🤡🤢🤣🤤🤥🤦🤧🤨🤩🤪🤫'),
  },
  {
    key: 'gesture',
    icon: '👋',
    titleKey: 'common.emojiPicker.emojiCategoryGesture',
    emojis: Array.from('👋🤚✋🖖👌🤌🤏🤞🤟🤘🤙👈👉👆🖕👇👍👎✊👊🤛🤜👏🙌👐🤲🤝🙏💅🤳💪🦾🦿🦵🦶👂🦻👃👀👅'),
  },
  {
    key: 'heart',
    icon: '❤',
    titleKey: 'common.emojiPicker.emojiCategoryHeart',
    emojis: Array.from('❤🧡💛💚💙💜🖤🤍🤎💔💕💞💓💗💖💘💝💟💌💋💯💢💥💫💦💨🕳💬💭💤💐🌸💮🏵🌹🥀🌺🌻🌼🌷💒💑💏🫶🥰😍😘😻'),
  },
  {
    key: 'animal',
    icon: '🐶',
    titleKey: 'common.emojiPicker.emojiCategoryAnimal',
    emojis: Array.from('🐀🐁🐂🐃🐄🐅🐆🐇🐈🐉🐊🐋🐌🐍🐎🐏🐐🐑🐒🐓🐔🐕🐖🐗🐘🐙🐚🐛🐜🐝🐞🐟🐠🐡🐢🐣🐤🐥🐦🐧🐨🐩🐪🐫🐬🐭🐮🐯'),
  },
  {
    key: 'food',
    icon: '🍔',
    titleKey: 'common.emojiPicker.emojiCategoryFood',
    emojis: Array.from('🍅🍆🍇🍈🍉🍊🍋🍌🍍🍎🍏🍐🍑🍒🍓🍔🍕🍖🍗🍘🍙🍚🍛🍜🍝🍞🍟🍠🍡🍢🍣🍤🍥🍦🍧🍨🍩🍪🍫🍬🍭🍮🍯🍰🍱🍲🍳🍴'),
  },
  {
    key: 'activity',
    icon: '⚽',
    titleKey: 'common.emojiPicker.emojiCategoryActivity',
    emojis: Array.from('🎠🎡🎢🎣🎤🎥🎦🎧🎨🎩🎪🎫🎬🎭🎮🎯🎰🎱🎲🎳🎴🎵🎶🎷🎸🎹🎺🎻🎼🎽🎾🎿🏀🏁🏂🏃🏄🏅🏆🏇'),
  },
  {
    key: 'travel',
    icon: '🚀',
    titleKey: 'common.emojiPicker.emojiCategoryTravel',
    emojis: Array.from('🚀🚁🚂🚃🚄🚅🚆🚇🚈🚉🚊🚋🚌🚍🚎🚏🚐🚑🚒🚓🚔🚕🚖🚗🚘🚙🚚🚛🚜🚝🚞🚟🚠🚡🚢🚣🚤🚥🚦🚧🚨🚩🚪🚫🚬🚭🚮🚯'),
  },
  {
    key: 'object',
    icon: '💡',
    titleKey: 'common.emojiPicker.emojiCategoryObject',
    emojis: Array.from('💠💡💢💣💤💥💦💧💨💩💪💫💬💭💮💯💰💱💲💳💴💵💶💷💸💹💺💻💼💽💾💿📀📁📂📃📄📅📆📇📈📉📊📋📌📍📎📏'),
  },
]
