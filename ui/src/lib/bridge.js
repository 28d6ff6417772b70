// The one door to native code: the global the desktop shell injects into its
// pages. Every facility is optional and looked up at call time, so the page
// also runs in an ordinary browser.
//
// window.__PELLIX_SHELL__ = {
//   invoke(cmd, args)            -> Promise<json>   (rejects with the error text)
//   event: { listen(name, fn)    -> Promise<unlisten>, fn gets { payload }
//            emit(name, payload) -> Promise }
//   window: { startDragging(), toggleMaximize(), isMaximized() -> Promise<bool>,
//             minimize(), close(), onResized(fn) -> Promise<unlisten> }
//   notification: { send({ title, body }) }
//   opener: { openUrl(url) }
//   app: { getVersion() -> Promise<string> }
// }
export const BRIDGE_GLOBAL = '__PELLIX_SHELL__'

export function shell() {
  const b = globalThis[BRIDGE_GLOBAL]
  return b && typeof b === 'object' ? b : null
}

export function inShell() {
  return typeof shell()?.invoke === 'function'
}

export function invoke(cmd, args = {}) {
  const b = shell()
  if (typeof b?.invoke !== 'function') return Promise.reject(new Error('no shell'))
  try {
    return Promise.resolve(b.invoke(cmd, args))
  } catch (e) {
    return Promise.reject(e)
  }
}

// Resolves with an unsubscribe function (a no-op without the facility).
export async function listen(name, handler) {
  const ev = shell()?.event
  if (typeof ev?.listen !== 'function') return () => {}
  try {
    const off = await ev.listen(name, handler)
    return typeof off === 'function' ? off : () => {}
  } catch {
    return () => {}
  }
}

export async function emit(name, payload) {
  const ev = shell()?.event
  if (typeof ev?.emit !== 'function') return
  try { await ev.emit(name, payload) } catch { /* ignored */ }
}

export function currentWindow() {
  const w = shell()?.window
  return w && typeof w === 'object' ? w : null
}

export function hasNotification() {
  return typeof shell()?.notification?.send === 'function'
}

export async function notify(title, body) {
  try { await shell()?.notification?.send({ title, body }) } catch { /* ignored */ }
}

export function hasOpener() {
  return typeof shell()?.opener?.openUrl === 'function'
}

export async function openWithSystem(url) {
  try { await shell()?.opener?.openUrl(url) } catch { /* ignored */ }
}

export async function appVersion() {
  const get = shell()?.app?.getVersion
  if (typeof get !== 'function') return null
  try {
    const v = await get()
    return typeof v === 'string' && v ? v : null
  } catch {
    return null
  }
}
