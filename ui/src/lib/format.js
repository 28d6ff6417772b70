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
