// Issue times of the two digest series and the threads scheduled to match.
export const TIME_DEFAULTS = { morning_time: '08:00', evening_time: '18:00', stock_am_time: '08:30', stock_pm_time: '12:30' }

export function timesOf(fields) {
  return Object.fromEntries(Object.entries(TIME_DEFAULTS).map(([k, v]) => [k, String(fields?.[k] ?? '').trim() || v]))
}

// Saves the times with the notes switch, then schedules the digest threads.
export async function saveIssueTimes(api, fields, notesDisabled) {
  const t = timesOf(fields)
  await api.digest.savePreferences({ ...t, notes_disabled: !!notesDisabled })
  let threads
  try {
    threads = await api.threads()
  } catch {
    return '偏好已存。Yelva后台暂时没接上，排班要等配好后再点一次「保存」'
  }
  const daily = threads.find((x) => x?.scenario === 'daily_digest')
  const stock = threads.find((x) => x?.scenario === 'stock_daily')
  if (daily) await api.scheduleThread(daily.id, [t.morning_time, t.evening_time])
  if (stock) await api.scheduleThread(stock.id, [t.stock_am_time, t.stock_pm_time])
  if (daily && stock) return '已保存，两路简报都按新刊点排好班'
  if (daily) return '已保存。订阅简报已按新刊点排班；持仓简报还没立项，立项后点一次「保存」补上'
  if (stock) return '已保存。持仓简报已按新刊点排班；订阅简报还没立项，立项后点一次「保存」补上'
  return '偏好已存。两路简报的事项还没立项——立项后点一次「保存」即可按新刊点排班'
}
