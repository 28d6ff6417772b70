// Digest issue lists and the texts the digest view sends; no DOM.
import { shorten, timeText } from './format.js'

export const FACES = [['政策', '政策面'], ['外围', '外围市场'], ['资金', '资金动向'], ['行业', '行业动态']]
const FACE_KEYS = new Set(FACES.map(([f]) => f))
const hasFace = (it) => FACE_KEYS.has(it.face)
const muted = (it) => it.feedback === 'mute'

export function parseJson(text, fallback) {
  if (text && typeof text === 'object') return text
  try { return JSON.parse(String(text ?? '')) } catch { return fallback }
}

export const subName = (subs, id) => subs.find((s) => s.id === id)?.name

// The lists of one issue: face groups, top five, the rest of the picked by source, muted, others.
export function issueLists(items, subs, sourceHealth) {
  const health = parseJson(sourceHealth, {}) || {}
  const faces = FACES.map(([face, label]) => ({ face, label, items: items.filter((it) => it.face === face && !muted(it)) }))
    .filter((g) => g.items.length)
  const picked = items.filter((it) => it.picked && !hasFace(it))
  const pickedShown = picked.filter((it) => !muted(it))
  const top = pickedShown.slice(0, 5)
  const groups = []
  for (const it of pickedShown.slice(5)) {
    let g = groups.find((x) => x.subscriptionId === it.subscription_id)
    if (!g) {
      const name = subName(subs, it.subscription_id)
      g = { subscriptionId: it.subscription_id, name: name ?? '其他来源', failing: name != null && health[name]?.ok === false, items: [] }
      groups.push(g)
    }
    g.items.push(it)
  }
  return {
    faces, top, groups,
    muted: items.filter(muted),
    rest: items.filter((it) => !it.picked && !hasFace(it) && !muted(it)),
    pickedCount: picked.length,
  }
}

export function statusLine(items, sourceHealth) {
  if (!items.length) return ''
  const picked = items.filter((it) => it.picked && !hasFace(it)).length
  let line = `采到 ${items.length} 条更新，选出 ${picked} 条`
  const entries = Object.values(parseJson(sourceHealth, {}) || {})
  if (entries.length) {
    const ok = entries.filter((e) => e?.ok).length
    line += ` · 来源 ${ok}/${entries.length} 个正常`
    if (ok < entries.length) line += ` · ${entries.length - ok} 个拉取失败`
  }
  return line
}

// Thread for handoffs: the issue's own, else the first listed issue that has one.
export const chooseThread = (issue, issues) => issue?.thread_id || issues.find((a) => a.thread_id)?.thread_id || ''

// Which issue to show after reading the list: the one shown before when still listed, else the newest.
export const chooseIssue = (issues, currentId) => (issues.some((a) => a.id === currentId) ? currentId : issues[0]?.id ?? null)

export const readKey = (item) => item.url || `digest:${item.id}`

export function rememberBody(item, sourceName, nowMs = Date.now()) {
  const time = timeText(item.published_at, nowMs)
  return [
    shorten(item.summary, 300),
    item.why ? `判词：${shorten(item.why, 120)}` : '',
    `来自简报（${sourceName}${time ? ` · ${time}` : ''}）`,
    item.url || '',
  ].filter(Boolean).join('\n')
}

export const memoryOf = (item, sourceName, nowMs) => ({
  kind: 'interest', title: shorten(item.title, 128), body: rememberBody(item, sourceName, nowMs), tags: FACE_KEYS.has(item.face) ? item.face : '',
})

export const watchOf = (item) => ({
  topic: shorten(item.title, 60),
  gist: shorten([item.why, item.summary, item.title].find((t) => String(t ?? '').trim()) ?? '', 200),
  keywords: [],
})

export const muteHandoff = (item, sourceName) => `简报反馈：这条以后别再推给我——《${item.title}》（${sourceName}）`

export function askText(item, sourceName) {
  return [
    `帮我判断这条简报消息：《${shorten(item.title, 80)}》（来自${sourceName}）`,
    item.why ? `Yelva的判词是：${shorten(item.why, 120)}` : '',
    item.url ? `原文：${item.url}` : '',
    '说说这事跟我有什么关系、要不要行动、建议下一步',
  ].filter(Boolean).join('。')
}

// Note after a feedback post without a thread (or the pair of notes with one).
export function feedbackNote(value) {
  if (value === 'mute') return '已记下：这类以后少推'
  if (value === 'valuable') return '已记下：这类合口味'
  return '已撤销，这类恢复推送'
}

const IMPACT_ORDER = { 高: 0, 中: 1, 低: 2 }

// "持仓定调" entries of a stock edition, or null when not one.
export function stockEntries(issue) {
  if (!String(issue?.edition ?? '').startsWith('stock_')) return null
  const list = parseJson(issue.stocks, null)
  if (!Array.isArray(list)) return null
  return list.filter((s) => s && String(s.name ?? '').trim())
    .map((s) => ({ name: s.name, stance: s.stance || '中性', impact: s.impact || '', why: s.why || '' }))
    .sort((a, b) => (IMPACT_ORDER[a.impact] ?? 3) - (IMPACT_ORDER[b.impact] ?? 3))
}

export const stanceStyle = (s) => (s.includes('多') ? 'up' : s.includes('空') ? 'down' : '')

export function stockCodes(items, subs) {
  const codes = []
  for (const it of items) {
    const code = subs.find((s) => s.id === it.subscription_id)?.feed_url
    if (code && !codes.includes(code)) codes.push(code)
  }
  return codes
}

export function stockPayload(name, issueItems, subs, cards) {
  const sub = subs.find((s) => s.name === name)
  const code = sub?.feed_url || ''
  return {
    name, code,
    info: cards[code] ?? null,
    items: sub ? issueItems.filter((it) => it.subscription_id === sub.id && !muted(it)) : [],
    sources: Object.fromEntries(subs.map((s) => [s.id, s.name])),
  }
}

export const quietStocks = (sourceHealth, entries) => Math.max(0, Object.keys(parseJson(sourceHealth, {}) || {}).length - (entries?.length ?? 0))
