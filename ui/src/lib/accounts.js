// Platform logins shown in "授权账号": device reports merged with the local store.
const PLATFORM_LABELS = { douyin: '抖音', xueqiu: '雪球', wechat_mp: '公众号', wechat: '微信', rss: '订阅源' }
export const platformLabel = (p) => (p ? PLATFORM_LABELS[p] ?? String(p) : '未名平台')
export const STATUS = { ok: ['正常', 'good'], expiring: ['临期', 'warn'] }
export const statusOf = (s) => STATUS[s] ?? ['失效', 'bad']
export const TEXT_LIMIT = 160
export const cut = (e) => String(e?.message ?? e ?? '').slice(0, TEXT_LIMIT)

const fromDevice = (a) => ({
  id: a.id, platform: a.platform ?? '', name: a.name ?? '', avatar: a.avatar || null, status: a.status,
  lastOk: Number(a.last_ok_at) > 0 ? Number(a.last_ok_at) : null,
})
const fromLocal = (a) => ({
  id: a.id, platform: a.platform ?? '', name: a.nickname || platformLabel(a.platform), avatar: a.avatar_url || null, status: a.status,
  lastOk: Number(a.last_ok_at) > 0 ? Math.floor(Number(a.last_ok_at) / 1000) : null,
})

// The device's copy of an account wins over the local one.
export function mergeAccounts(overview, local) {
  const byId = new Map()
  for (const d of overview?.devices ?? []) {
    const list = d?.status?.accounts
    if (!Array.isArray(list)) continue
    for (const a of list) if (a && a.id != null) byId.set(a.id, fromDevice(a))
  }
  for (const a of Array.isArray(local) ? local : []) {
    if (a && a.id != null && !byId.has(a.id)) byId.set(a.id, fromLocal(a))
  }
  return [...byId.values()].sort((x, y) =>
    (x.platform < y.platform ? -1 : x.platform > y.platform ? 1 : 0) || (y.lastOk ?? 0) - (x.lastOk ?? 0))
}

const pad2 = (n) => String(n).padStart(2, '0')
export function lastOkText(secs) {
  if (!secs) return '—'
  const d = new Date(secs * 1000)
  return `${d.getMonth() + 1}/${d.getDate()} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`
}

export const loginLine = (n) => (n < 30
  ? `窗口已弹出，抖音首页加载中（${n}s）…`
  : `等扫码中（${n}s）…二维码出来后用抖音 App 扫`)
