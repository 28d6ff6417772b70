// Item lists of the detail views; no DOM.
const instant = (t) => {
  const ms = Date.parse(t ?? '')
  return Number.isNaN(ms) ? null : ms
}

// Newest first; an unparsable time sorts last.
export function byTimeDesc(items, timeOf) {
  return [...items].sort((a, b) => {
    const x = instant(timeOf(a))
    const y = instant(timeOf(b))
    if (x == null || y == null) return (x == null) - (y == null)
    return y - x
  })
}

// How many rows show after `presses` of the more button: 5, then 20, then all.
export const visibleCount = (total, presses) => Math.min(total, presses === 0 ? 5 : presses === 1 ? 20 : total)

export const changeText = (pct) => `${Number(pct) >= 0 ? '+' : ''}${Number(pct).toFixed(2)}% `

export function companyLines(info) {
  const i = info || {}
  const fromProfile = i.card?.source === 'profile'
  const show = !!(i.company_name || i.establish_date || i.actual_controller || i.office_addr || (i.main_business && !fromProfile))
  if (!show) return []
  const place = i.province ? ` · ${i.province}${i.city ?? ''}` : ''
  return [
    i.company_name && ['公司全称：', i.company_name],
    i.establish_date && ['成立：', `${i.establish_date}${place}`],
    i.office_addr && ['办公地址：', i.office_addr],
    i.actual_controller && ['实际控制人：', i.actual_controller],
    !fromProfile && i.main_business && ['官方主营：', i.main_business],
  ].filter(Boolean)
}
