// Labels and lines of the monitoring tasks; no DOM.
const EXCHANGES = { shfe: '上期所', dce: '大商所', czce: '郑商所', cffex: '中金所', gfex: '广期所', ine: '上能源' }
const KINDS = { new_variety: '新品种上市', rule_change: '规则修改', registry_new: '新交易所', source_failed: '源失效', source_ok: '源恢复' }
const CHANNELS = { email: '邮箱', serverchan: '微信' }
const list = (v) => (Array.isArray(v) ? v : [])

export const exchangeLabel = (code) => (Object.hasOwn(EXCHANGES, code) ? EXCHANGES[code] : String(code ?? ''))
export const exchangesText = (m) => list(m?.scope_list).map(exchangeLabel).join(' ')
export const hitKindLabel = (kind) => (Object.hasOwn(KINDS, kind) ? KINDS[kind] : '监控命中')
export const kindsText = (m) => list(m?.kinds_list).map(hitKindLabel).join(' · ') || '新品种与规则'
export const channelsText = (m) => list(m?.channels_list).map((c) => (Object.hasOwn(CHANNELS, c) ? CHANNELS[c] : String(c))).join(' · ') || '（未配）'
export const runnerText = (m) => (m?.runner === 'local' ? '你的家庭电脑（电脑关机时暂停并提醒）' : '云端')
export const statusText = (status) => (status === 'active' ? '运行中' : status === 'closed' ? '已停掉' : '已暂停')
export const oppositeStatus = (status) => (status === 'active' ? 'paused' : 'active')

const pad2 = (n) => String(n).padStart(2, '0')
// "{M}月{D}日 HH:MM" in local time; "" when unreadable.
export function hitTime(value) {
  const d = new Date(String(value ?? ''))
  if (Number.isNaN(d.getTime())) return ''
  return `${d.getMonth() + 1}月${d.getDate()}日 ${pad2(d.getHours())}:${pad2(d.getMinutes())}`
}
