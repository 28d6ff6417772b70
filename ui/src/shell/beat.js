// Starts the desktop beat once per page life, at the first sign-in.
import { hasNotification, notify } from '../lib/bridge.js'
import { BEAT_EVERY_MS, BEAT_FIRST_MS, beatRun } from '../lib/beat.js'
import { api, session } from '../services.js'

let started = false

export function startDesktopBeat() {
  if (started || !hasNotification()) return
  started = true
  const run = () => {
    if (!session.loggedIn) return Promise.resolve()
    return beatRun({
      uid: session.uid,
      away: () => document.hidden || window.__PELLIX_AWAY__ === true,
      loadArchives: () => api.digest.archives(),
      loadWatches: () => api.watches.list(),
      notify,
    }).catch(() => {})
  }
  window.__pellixBeat = run
  setTimeout(() => {
    run()
    setInterval(run, BEAT_EVERY_MS)
  }, BEAT_FIRST_MS)
}
