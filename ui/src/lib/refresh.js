// Callbacks run when the page comes back into view, at most once per 3 s.
export const REFRESH_EVERY_MS = 2 * 60 * 1000
const MIN_GAP_MS = 3000

export function createRefreshRegistry(now = () => Date.now()) {
  const callbacks = new Set()
  let last = -Infinity

  function register(cb) {
    callbacks.add(cb)
    return () => callbacks.delete(cb)
  }

  function trigger() {
    const t = now()
    if (t - last < MIN_GAP_MS) return false
    last = t
    for (const cb of [...callbacks]) {
      try { Promise.resolve(cb()).catch(() => {}) } catch { /* one bad view does not stop the rest */ }
    }
    return true
  }

  return { register, trigger }
}
