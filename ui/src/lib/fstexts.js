// Size and time texts of the file browser's rows.
export function fsSizeText(bytes) {
  const n = Math.max(0, Number(bytes) || 0)
  if (n >= 1048576) return `${(n / 1048576).toFixed(1)} MB`
  if (n >= 1024) return `${Math.round(n / 1024)} KB`
  return `${n} B`
}

export function fsTimeText(ms, nowMs = Date.now()) {
  const v = Number(ms)
  if (!v) return ''
  const d = new Date(v)
  const t = new Date(nowMs)
  if (d.toDateString() === t.toDateString()) return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`
  const md = `${d.getMonth() + 1}月${d.getDate()}日`
  return d.getFullYear() === t.getFullYear() ? md : `${d.getFullYear()}年${md}`
}

// Crumbs shown: the root, then at most the last two folders after "…".
export function crumbs(rootLabel, path) {
  const all = path.map((name, i) => ({ name, depth: i + 1 }))
  const shown = all.length > 2 ? [{ name: '…', depth: null }, ...all.slice(-2)] : all
  return [{ name: rootLabel, depth: 0 }, ...shown]
}

export const isMarkdownName = (name) => /\.(md|markdown)$/i.test(String(name ?? ''))
