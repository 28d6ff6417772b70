// Texts and sums of the account pane and the bill view.
const CHINA_OFFSET_MS = 8 * 3600 * 1000

const trimZeros = (s) => (s.includes('.') ? s.replace(/0+$/, '').replace(/\.$/, '') : s)

// From 100 on no decimals; below, two decimals without trailing zeros.
export function moneyText(n) {
  const v = Number(n)
  if (!Number.isFinite(v)) return '—'
  return Math.abs(v) >= 100 ? v.toFixed(0) : trimZeros(v.toFixed(2))
}
export const fourDecimals = (n) => trimZeros(Number(n ?? 0).toFixed(4))

// Missing "—"; below 0.01 four decimals, else two; "≈" when estimated.
export function costText(cost, estimated = false) {
  if (cost == null || !Number.isFinite(Number(cost))) return '—'
  const v = Number(cost)
  const s = trimZeros(v < 0.01 ? v.toFixed(4) : v.toFixed(2))
  return (estimated ? '≈' : '') + '¥' + s
}

export function countText(n) {
  const v = Number(n ?? 0)
  return v >= 10000 ? `${(v / 10000).toFixed(1)} 万` : String(v)
}

// The budget field: empty is no limit (0); letters or a negative number are refused.
export function parseBudget(text) {
  const t = String(text ?? '').trim()
  if (t === '') return 0
  const v = Number(t)
  return Number.isFinite(v) && v >= 0 ? v : null
}

export const chinaDate = (ms) => new Date(ms + CHINA_OFFSET_MS).toISOString().slice(0, 10)
export const sessionDate = (secs) => chinaDate(Number(secs) * 1000)

// "今日" and "本月" of the session usage days; null when no day matches.
export function usageSummary(days, nowMs = Date.now()) {
  const today = chinaDate(nowMs)
  const month = today.slice(0, 7)
  const sum = (list) => {
    if (!list.length) return null
    const known = list.map((d) => d.cache_pct).filter((x) => x != null && Number.isFinite(Number(x)))
    return {
      tokens: list.reduce((a, d) => a + Number(d.tokens ?? 0), 0),
      cost: list.every((d) => d.cost != null) ? list.reduce((a, d) => a + Number(d.cost), 0) : null,
      estimated: list.some((d) => d.estimated),
      cache: known.length ? Math.round(known.reduce((a, x) => a + Number(x), 0) / known.length) : null,
    }
  }
  const inMonth = (days ?? []).filter((d) => String(d.date ?? '').startsWith(month))
  return { today: sum(inMonth.filter((d) => d.date === today)), month: sum(inMonth) }
}

// Session items grouped by their China date, in their order.
export function itemsByDate(items) {
  const groups = []
  for (const it of items ?? []) {
    const date = sessionDate(it.ts)
    let g = groups.at(-1)
    if (!g || g.date !== date) groups.push((g = { date, items: [] }))
    g.items.push(it)
  }
  return groups
}

export const SESSION_STATES = { created: '排队中', planning: '规划中', executing: '执行中', done: '完成', failed: '失败', stopped: '已停止' }
export const RECEIPT_KINDS = { 'email.send': '发邮件', 'node.task': '跑任务', 'memory.distill': '巩固记忆' }
