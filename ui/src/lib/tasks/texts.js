// Time and size texts of the task views.
const pad2 = (n) => String(n).padStart(2, '0')

// Seconds since the epoch → how long ago.
export function ageText(secs, nowMs = Date.now()) {
  const n = Number(secs)
  if (!Number.isFinite(n) || n <= 0) return '时间未知'
  const d = Math.max(0, Math.floor(nowMs / 1000 - n))
  if (d < 60) return '刚刚'
  if (d < 3600) return `${Math.floor(d / 60)} 分钟前`
  if (d < 86400) return `${Math.floor(d / 3600)} 小时前`
  return `${Math.floor(d / 86400)} 天前`
}

// Milliseconds → "HH:MM" today, else "M月D日 HH:MM".
export function clockText(ms, nowMs = Date.now()) {
  const d = new Date(Number(ms))
  if (Number.isNaN(d.getTime())) return ''
  const hm = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`
  return d.toDateString() === new Date(nowMs).toDateString() ? hm : `${d.getMonth() + 1}月${d.getDate()}日 ${hm}`
}

// A run's length in seconds, rounded to minutes past the first minute.
export function runTimeText(secs) {
  const s = Math.max(0, Number(secs) || 0)
  if (s < 60) return `${Math.floor(s)} 秒`
  if (s < 3600) return `${Math.round(s / 60)} 分钟`
  let h = Math.floor(s / 3600)
  let m = Math.round((s % 3600) / 60)
  if (m === 60) { h++; m = 0 }
  return m ? `${h} 小时 ${m} 分` : `${h} 小时`
}

// A running clock in seconds.
export function runningTimeText(secs) {
  const s = Math.max(0, Math.floor(Number(secs) || 0))
  if (s < 60) return `${s} 秒`
  if (s < 3600) return `${Math.floor(s / 60)} 分 ${s % 60} 秒`
  return `${Math.floor(s / 3600)} 小时 ${Math.floor((s % 3600) / 60)} 分`
}

// A check's duration in milliseconds.
export function checkTimeText(ms) {
  const v = Math.max(0, Number(ms) || 0)
  if (v >= 90000) {
    let m = Math.floor(v / 60000)
    let s = Math.round((v % 60000) / 1000)
    if (s === 60) { m++; s = 0 }
    return s ? `${m} 分 ${s} 秒` : `${m} 分钟`
  }
  if (v < 1000) return '1 秒内'
  return `${Math.round(v / 1000)} 秒`
}

// Bytes → "N MB": whole from 100 MB up, else one decimal.
export function mbText(bytes) {
  const mb = Math.max(0, Number(bytes) || 0) / (1024 * 1024)
  return `${mb >= 100 ? Math.round(mb) : mb.toFixed(1)} MB`
}

const TOOL_PHRASES = {
  run_cmd: '执行命令 {n} 次',
  list_files: '翻了 {n} 个目录',
  read_file: '读了 {n} 个文件',
  write_file: '改了 {n} 个文件',
  mkdir: '建了 {n} 个文件夹',
  delete: '删了 {n} 个文件',
  rename: '改名 {n} 处',
  web_search: '搜索了 {n} 次',
  web_fetch: '查看了 {n} 个网页',
  'code.exec': '跑了 {n} 次脚本',
  screen_shot: '截了 {n} 次屏',
  mouse: '动了 {n} 次鼠标',
  keyboard: '敲了 {n} 次键盘',
}
const OTHER_TOOL = '调用了 {n} 次工具'

// One phrase per tool in order of first appearance; unknown tools share one phrase.
export function toolSummary(runs) {
  const counts = new Map()
  for (const r of runs ?? []) {
    const key = Object.hasOwn(TOOL_PHRASES, r?.tool) ? r.tool : OTHER_TOOL
    counts.set(key, (counts.get(key) ?? 0) + 1)
  }
  if (!counts.size) return '干了点活'
  return [...counts].map(([k, n]) => (TOOL_PHRASES[k] ?? OTHER_TOOL).replace('{n}', n)).join(' · ')
}
