// Local storage behind wrappers: a failed read counts as absent, a failed
// write is dropped (private modes and full disks must not break a view).
export const PREFIX = 'pellix.'
const OLD = 'teskon.'

function store(s) {
  if (s) return s
  try { return globalThis.localStorage ?? null } catch { return null }
}

export function lsGet(key, s) {
  try { return store(s)?.getItem(key) ?? null } catch { return null }
}

// Answers whether the value was written, for callers that must report it.
export function lsSet(key, value, s) {
  try { store(s).setItem(key, value); return true } catch { return false }
}

export function lsDel(key, s) {
  try { store(s)?.removeItem(key) } catch { /* nothing to do */ }
}

export function lsGetJson(key, s) {
  const raw = lsGet(key, s)
  if (raw == null) return null
  try { return JSON.parse(raw) } catch { return null }
}

const FIXED = ['notes_disabled', 'onboarding_done', 'feed.read', 'digest-acts']
const FAMILIES = ['applock.', 'beat.', 'chat.v1.']

// Keys of the old prefix move to the current one; an existing new key wins.
export function migrateOldKeys(s) {
  const st = store(s)
  if (!st) return
  let keys = []
  try {
    for (let i = 0; i < st.length; i++) keys.push(st.key(i))
  } catch { return }
  keys = keys.filter((k) => typeof k === 'string' && k.startsWith(OLD))
  for (const oldKey of keys) {
    const rest = oldKey.slice(OLD.length)
    if (!FIXED.includes(rest) && !FAMILIES.some((f) => rest.startsWith(f))) continue
    const newKey = PREFIX + rest
    try {
      if (st.getItem(newKey) === null) st.setItem(newKey, st.getItem(oldKey))
    } catch { /* copy failed: the old key still goes */ }
    try { st.removeItem(oldKey) } catch { /* ignore */ }
  }
}
