// The desktop beat: notices of a new digest or new hits on a watched topic
// while the user is away from the window.
import { PREFIX, lsGetJson, lsSet } from './storage.js'

export const BEAT_FIRST_MS = 20000
export const BEAT_EVERY_MS = 60000
export const beatKey = (uid) => `${PREFIX}beat.${uid}`

const EDITIONS = {
  daily: '日报', morning: '早刊', noon: '午刊', evening: '晚刊', stock_am: '持仓早报', stock_pm: '持仓午报',
}

export function editionName(edition) {
  if (Object.hasOwn(EDITIONS, edition)) return EDITIONS[edition]
  if (typeof edition === 'string' && edition.startsWith('flash')) return '特刊'
  return '简报'
}

function later(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a > b
  const ta = Date.parse(a)
  const tb = Date.parse(b)
  if (Number.isFinite(ta) && Number.isFinite(tb)) return ta > tb
  return String(a ?? '') > String(b ?? '')
}

export function newestArchive(data) {
  const list = Array.isArray(data?.archives) ? data.archives : data?.archive ? [data.archive] : []
  let best = null
  for (const a of list) {
    if (!a || typeof a !== 'object') continue
    if (!best || later(a.generated_at, best.generated_at)) best = a
  }
  return best
}

// deps: uid, away(), loadArchives(), loadWatches(), notify(title, body), storage
export async function beatRun(deps) {
  const stored = lsGetJson(beatKey(deps.uid), deps.storage)
  const had = stored && typeof stored === 'object' && !Array.isArray(stored)
  const next = had ? { ...stored } : {}
  const watchSeen = had && stored.watch && typeof stored.watch === 'object' ? { ...stored.watch } : {}
  const away = () => { try { return !!deps.away() } catch { return false } }

  try {
    const newest = newestArchive(await deps.loadArchives())
    if (newest?.id != null) {
      if (had && stored.digest != null && newest.id !== stored.digest && away()) {
        await deps.notify('简报出刊了', `${newest.digest_date ?? ''} 的${editionName(newest.edition)}已到，等在动态页里。`)
      }
      next.digest = newest.id
    }
  } catch { /* skipped */ }

  try {
    const list = await deps.loadWatches()
    for (const w of Array.isArray(list) ? list : []) {
      if (w?.status !== 'watching' || w.id == null) continue
      const hits = Number(w.hit_count) || 0
      const seen = watchSeen[w.id]
      if (had && typeof seen === 'number' && hits > seen && away()) {
        await deps.notify('你盯的事有新进展', `「${w.topic ?? ''}」抓到新动静（第 ${hits} 条），动态页追踪里看。`)
      }
      watchSeen[w.id] = hits
    }
  } catch { /* skipped */ }

  next.watch = watchSeen
  lsSet(beatKey(deps.uid), JSON.stringify(next), deps.storage)
}
