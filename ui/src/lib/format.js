const pad2 = (n) => String(n).padStart(2, '0')

// Seconds since the epoch: "HH:MM" today, else "M月D日".
export function shortTime(secs, nowMs = Date.now()) {
  const n = Number(secs)
  if (!Number.isFinite(n) || n <= 0) return ''
  const d = new Date(n * 1000)
  const t = new Date(nowMs)
  const today = d.getFullYear() === t.getFullYear() && d.getMonth() === t.getMonth() && d.getDate() === t.getDate()
  return today ? `${pad2(d.getHours())}:${pad2(d.getMinutes())}` : `${d.getMonth() + 1}月${d.getDate()}日`
}

// A date text (or milliseconds): "" when unreadable; "HH:MM" today; "M月D日 HH:MM"
// this year; else with "YYYY年" in front.
export function timeText(value, nowMs = Date.now()) {
  if (value == null || value === '') return ''
  const d = new Date(typeof value === 'number' ? value : String(value))
  if (Number.isNaN(d.getTime())) return ''
  const t = new Date(nowMs)
  const hm = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`
  if (d.toDateString() === t.toDateString()) return hm
  const md = `${d.getMonth() + 1}月${d.getDate()}日 ${hm}`
  return d.getFullYear() === t.getFullYear() ? md : `${d.getFullYear()}年${md}`
}

// Runs of white space become one space; longer than n characters → first n and "…".
export function shorten(text, n) {
  const s = String(text ?? '').replace(/\s+/g, ' ').trim()
  const chars = Array.from(s)
  return chars.length > n ? chars.slice(0, n).join('') + '…' : s
}

const WEEKDAYS = '日一二三四五六'

// "YYYY-MM-DD" (a calendar date, read as local) → "M月D日 周X"; unreadable → "".
export function issueDate(date) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(date ?? ''))
  if (!m) return ''
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))
  return `${d.getMonth() + 1}月${d.getDate()}日 周${WEEKDAYS[d.getDay()]}`
}

const EDITIONS = { daily: '日报', morning: '早刊', noon: '午刊', evening: '晚刊', stock_am: '持仓早报', stock_pm: '持仓午报' }

export function editionLabel(edition) {
  const e = String(edition ?? '')
  const flash = /^flash-(\d{2})(\d{2})$/.exec(e)
  if (flash) return `特刊 ${flash[1]}:${flash[2]}`
  return Object.hasOwn(EDITIONS, e) ? EDITIONS[e] : '简报'
}
export const isFlashEdition = (edition) => /^flash-\d{4}$/.test(String(edition ?? ''))

// "弱势" reads "偏弱势"; style 'up' / 'down' / ''.
export function stance(trend) {
  const text = trend === '弱势' ? '偏弱势' : String(trend ?? '')
  return { text, style: text === '强势' ? 'up' : text === '偏弱势' ? 'down' : '' }
}

const known = (v) => v != null && v !== '' && Number.isFinite(Number(v))

export function techFacts(tech) {
  const t = tech || {}
  const out = []
  if (known(t.vol_ratio)) out.push(`量比 ${Number(t.vol_ratio).toFixed(1)}`)
  const days = Number(t.streak_days)
  if (known(t.streak_days) && days !== 0) {
    const pct = Number(t.streak_pct) || 0
    out.push(`${days > 0 ? '连涨' : '连跌'}${Math.abs(days)}天 ${pct > 0 ? '+' : ''}${pct.toFixed(1)}%`)
  }
  if (Array.isArray(t.patterns) && t.patterns.length) out.push(t.patterns.join('、'))
  return out
}

export function techLine(tech) {
  const t = tech || {}
  const parts = []
  const s = stance(t.trend).text
  if (s) parts.push(s)
  if (known(t.close)) {
    const range = known(t.lo_52) && known(t.hi_52) ? ` 近一年股价波动 ${t.lo_52}~${t.hi_52}` : ''
    parts.push(`收 ${t.close}${range}`)
  }
  return [...parts, ...techFacts(t)].join(' · ')
}

// Money in units of 100 million.
export function yiText(v) {
  const n = Number(v)
  if (v == null || !Number.isFinite(n) || n === 0) return '—'
  return Math.abs(n) >= 10000 ? `${(n / 10000).toFixed(2)} 万亿` : `${Math.round(n)} 亿`
}
export function figure(v, decimals = 1) {
  const n = Number(v)
  if (v == null || !Number.isFinite(n) || n === 0) return '—'
  return n.toFixed(decimals)
}

const SUB_TYPES = { wechat_mp: '公众号', rss: 'RSS', douyin_watch: '抖音号', stock: 'A股' }
export const subTypeLabel = (type) => (Object.hasOwn(SUB_TYPES, type) ? SUB_TYPES[type] : String(type ?? ''))

// Subscription state chip: { text, style } with style 'dim' / 'ok' / 'warn'.
export function subStateChip(sub) {
  const s = sub || {}
  if (s.type === 'douyin_watch' && !s.feed_url) return { text: '手动推荐', style: 'dim' }
  if (s.type === 'wechat_mp' && !s.feed_url) return { text: '等接通', style: 'dim' }
  if (s.status === 'paused') return { text: '已暂停', style: 'dim' }
  if (s.status === 'active') {
    if (s.last_item_at) return { text: `更新到 ${String(s.last_item_at).slice(11, 16)}`, style: 'ok' }
    return { text: s.last_fetch_at ? '暂无新讯' : '还没拉到过', style: 'ok' }
  }
  return { text: '拉取失败', style: 'warn' }
}

export function connectHint(sub) {
  const s = sub || {}
  if (s.type === 'douyin_watch' && !s.feed_url) return '还没接通自动拉取：贴这个号的主页/名片/视频分享链接都可接通；接通前把视频链接粘进简报页「推荐个链接」也会归到这个号。'
  if (s.type === 'wechat_mp' && !s.feed_url) return '自动拉取接通前，可把这个号的文章链接粘进简报页「推荐个链接」。'
  return ''
}

// "判词" for a verdict that opens with 利好/利空/中性 and a colon, else "为什么值得看".
export const verdictLabel = (why) => (/^(利好|利空|中性)[:：]/.test(String(why ?? '')) ? '判词' : '为什么值得看')

const INITIAL_BG = ['#eef0ff', '#e8f5ec', '#fdecec', '#fdf3d8', '#e8f1fb', '#f6e8fd']
const INITIAL_FG = ['#4f46c8', '#15803d', '#b91c1c', '#b45309', '#1d4ed8', '#7e22ce']

// Placeholder avatar: the first character of the name (by code point) and colours from its hash.
export function initialOf(name, fallback = '号') {
  const s = String(name ?? '')
  let h = 0
  for (const ch of s) h = (Math.imul(h, 31) + ch.codePointAt(0)) >>> 0
  const i = h % 6
  return { char: Array.from(s)[0] || fallback, bg: INITIAL_BG[i], fg: INITIAL_FG[i] }
}
