// Feed keys, kinds, day groups and source names; no DOM.
import { subTypeLabel } from './format.js'

export const PAGE_SIZE = 50
export const CHIPS = [['wechat_mp', '公众号'], ['douyin_watch', '抖音号'], ['stock', '财经'], ['watch', '追踪']]
const CHIP_LABELS = Object.fromEntries(CHIPS)
const OUTLETS = { 东财: '东方财富', 巨潮: '巨潮资讯' }

const part = (v) => (v == null ? '' : String(v))
export const itemKey = (it) => [it.watch_id, it.subscription_id, it.title, it.collected_at].map(part).join('|')
export const receiptKey = (it) => it.url || itemKey(it)

export function itemKind(it, subsById) {
  if (it.channel) return it.channel
  if (it.stock_name) return 'stock'
  return subsById[it.subscription_id]?.type ?? null
}
export const kindLabel = (kind) => CHIP_LABELS[kind] ?? subTypeLabel(kind)

export const chipsShown = (watches) => CHIPS.filter(([k]) => k !== 'watch' || watches.some((w) => w.status === 'watching'))

export function sourceName(it, subsById) {
  const name = subsById[it.subscription_id]?.name || it.stock_name || it.source || '未知来源'
  if (it.stock_name || itemKind(it, subsById) === 'stock') {
    const outlet = part(it.source).split('·')[0].trim()
    if (outlet && !name.includes(outlet)) return `${name} · ${OUTLETS[outlet] ?? outlet}`
  }
  return name
}

const sameDay = (a, b) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()

function dayOf(it) {
  const t = it.collected_at || it.published_at
  if (!t) return null
  const d = new Date(t)
  return Number.isNaN(d.getTime()) ? null : d
}

export function dayLabel(d, nowMs = Date.now()) {
  if (!d) return '更早'
  const now = new Date(nowMs)
  if (sameDay(d, now)) return '今天'
  const y = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1)
  if (sameDay(d, y)) return '昨天'
  const md = `${d.getMonth() + 1}月${d.getDate()}日`
  return d.getFullYear() === now.getFullYear() ? md : `${d.getFullYear()}年${md}`
}

// Consecutive items of one local calendar day form a group.
export function dayGroups(items, nowMs = Date.now()) {
  const groups = []
  let last
  for (const it of items) {
    const d = dayOf(it)
    const key = d ? d.toDateString() : ''
    if (!groups.length || key !== last) groups.push({ label: dayLabel(d, nowMs), items: [] })
    groups.at(-1).items.push(it)
    last = key
  }
  return groups
}

export function summariseText(it, kind, name) {
  const head = kind === 'douyin_watch' ? '帮我总结这个视频' : '帮我总结这篇文章'
  return `${head}《${it.title}》（来自${name}）${it.url ? `：${it.url}` : ''}`
}

export function pageQuery({ offset = 0, channel, subs, watchUser }) {
  const q = new URLSearchParams({ limit: String(PAGE_SIZE), offset: String(offset) })
  if (channel) q.set('channel', channel)
  if (subs?.length) q.set('subs', subs.join(','))
  if (watchUser) q.set('watch_user', watchUser)
  return q.toString()
}

// The shown list for the active chip.
export function shownList(chip, all, stock, tracked, subsById) {
  if (chip === 'stock') return stock
  if (chip === 'watch') return tracked
  if (!chip) return all
  return all.filter((it) => itemKind(it, subsById) === chip)
}
