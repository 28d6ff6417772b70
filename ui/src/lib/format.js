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
