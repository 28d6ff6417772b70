// In the shell, new-window links and window.open go to the system browser,
// and only for the allowed schemes.
import { hasOpener, openWithSystem } from '../lib/bridge.js'
import { safeLinkUrl } from '../lib/links.js'

export function openExternal(url) {
  const safe = safeLinkUrl(url, location.href)
  if (safe) openWithSystem(safe)
}

export function installLinkOpener() {
  if (!hasOpener()) return
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented) return
    const a = e.target instanceof Element ? e.target.closest('a[target="_blank"]') : null
    if (!a) return
    e.preventDefault()
    openExternal(a.getAttribute('href') ?? '')
  }, true)
  window.open = (url) => {
    if (url != null) openExternal(String(url))
    return null
  }
}
