// Sign-in state, tokens and the two request wrappers every view goes through.
// The access token lives only in memory; the refresh token in memory and, in
// the desktop shell, in the credential store entry "refresh_token".
import { PREFIX, lsDel, lsGetJson, lsSet } from './storage.js'
import { tokenClaims, tokenExp } from './jwt.js'
import * as bridge from './bridge.js'

export const USER_KEY = PREFIX + 'cloud_user'
const CRED_KEY = 'refresh_token'
export const MAX_IN_FLIGHT = 6
const REFRESH_EVERY_MS = 5 * 60 * 1000
const REFRESH_MARGIN_MS = 15 * 60 * 1000

export class NeedsLoginError extends Error {
  // sentToken: the access token the refused request carried, when known.
  constructor(message, sentToken) {
    super(message)
    this.name = 'NeedsLoginError'
    this.needsLogin = true
    this.sentToken = sentToken
  }
}

export class AuthError extends Error {
  constructor(status, message) {
    super(message)
    this.name = 'AuthError'
    this.status = status
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const textOf = (v) => (typeof v === 'string' && v ? v : '')

// Seconds to wait after a 429: the body's retry_after, else the header.
export function retryAfterSeconds(body, header) {
  const raw = body && typeof body === 'object' && body.retry_after != null ? body.retry_after : header
  let n = Number(raw)
  if (!Number.isFinite(n) || n === 0 || raw == null || raw === '') n = 1
  return Math.min(3, Math.max(0.2, n))
}

export function createAuth(opts = {}) {
  const state = opts.state ?? { ready: false, user: null, accessToken: '', exp: 0 }
  const doFetch = opts.fetch ?? ((...a) => globalThis.fetch(...a))
  const invoke = opts.invoke ?? bridge.invoke
  const inShell = opts.inShell ?? bridge.inShell
  const storage = opts.storage
  const random = opts.random ?? Math.random
  const now = opts.now ?? (() => Date.now())
  const log = opts.console ?? console

  let refreshToken = ''
  let useCredStore = false
  // Whether this page knows what the store holds (it read it, or wrote it):
  // only then may a sign-out delete the entry. A read that failed (a locked
  // keyring at login time) must not cost the saved sign-in.
  let credKnown = false
  let credChain = Promise.resolve()
  let refreshing = null
  let timer = null
  let inFlight = 0
  const waiters = []
  // The access token each cloud answer was asked with.
  const sentWith = new WeakMap()

  // --- credential store -------------------------------------------------
  function chainCred(job) {
    credChain = credChain.then(job, job)
    return credChain
  }

  function persistRefreshToken(value) {
    if (!useCredStore) return
    credKnown = true
    chainCred(async () => {
      for (let attempt = 1; attempt <= 3; attempt++) {
        try {
          await invoke('secure_set', { key: CRED_KEY, value })
          return
        } catch {
          if (attempt < 3) await sleep(800 * attempt)
        }
      }
      log.warn('[cloud] refresh_token 凭证库写入三连败，重启后需重登')
    })
  }

  async function restoreCredential() {
    if (!inShell()) return
    try {
      const v = await invoke('secure_get', { key: CRED_KEY })
      if (typeof v === 'string' && v) refreshToken = v
      credKnown = true
    } catch { /* unreadable now: signed out here, the entry stays for the next start */ }
    useCredStore = true
  }

  // --- auth calls -------------------------------------------------------
  async function authPost(kind, body) {
    let res
    try {
      res = await doFetch('/api/v1/auth/' + kind, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      })
    } catch {
      throw new Error('网络不可用')
    }
    let j = null
    try { j = await res.json() } catch { /* not JSON */ }
    if (!res.ok || !j || typeof j !== 'object' || j.code !== 0 || j.data == null) {
      throw new AuthError(res.status, textOf(j?.message) || `kivra-cloud ${res.status}`)
    }
    return j.data
  }

  function applyReply(data) {
    state.accessToken = textOf(data.access_token)
    refreshToken = textOf(data.refresh_token)
    persistRefreshToken(refreshToken)
    const user = data.user && typeof data.user === 'object' ? data.user : null
    lsSet(USER_KEY, JSON.stringify(user), storage)
    state.user = user
    state.exp = tokenExp(state.accessToken)
  }

  async function login(email, password) {
    applyReply(await authPost('login', { email, password }))
    startRefreshTimer()
  }

  function refresh() {
    if (refreshing) return refreshing
    if (!state.user && !refreshToken) return Promise.resolve(false)
    refreshing = (async () => {
      const rt = refreshToken
      if (!rt) return false
      try {
        applyReply(await authPost('refresh', { refresh_token: rt }))
        return true
      } catch (e) {
        if (e instanceof AuthError && (e.status === 401 || e.status === 403)) logout()
        return false
      }
    })().finally(() => { refreshing = null })
    return refreshing
  }

  function needsRefresh() {
    return !state.exp || state.exp * 1000 - now() < REFRESH_MARGIN_MS
  }

  // The timer's tick and the return to the page.
  function maybeRefresh() {
    if (state.user && needsRefresh()) return refresh()
    return Promise.resolve(false)
  }

  function startRefreshTimer() {
    stopRefreshTimer()
    timer = setInterval(() => { maybeRefresh() }, REFRESH_EVERY_MS)
  }

  function stopRefreshTimer() {
    if (timer != null) clearInterval(timer)
    timer = null
  }

  function logout() {
    stopRefreshTimer()
    state.accessToken = ''
    const rt = refreshToken
    refreshToken = ''
    // Chained after pending writes so a late write cannot bring the token back.
    if (useCredStore && credKnown) chainCred(() => invoke('secure_del', { key: CRED_KEY }).catch(() => {}))
    lsDel(USER_KEY, storage)
    state.user = null
    state.exp = 0
    if (rt) {
      try {
        Promise.resolve(doFetch('/api/v1/auth/logout', {
          method: 'POST',
          keepalive: true,
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ refresh_token: rt }),
        })).catch(() => {})
      } catch { /* ignored */ }
    }
  }

  async function logoutEverywhere() {
    try { await cloudRequest('/api/v1/auth/logout-all', { method: 'POST' }) } catch { /* ignored */ }
    logout()
  }

  async function restoreSession() {
    const stored = lsGetJson(USER_KEY, storage)
    const user = stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : null
    if (user && !state.accessToken && !refreshToken) {
      // Nothing can bring a token back (outside the shell the refresh token
      // lives in memory only): a stored user alone is no session.
      logout()
    } else if (user) {
      state.exp = tokenExp(state.accessToken)
      if (!user.role) {
        const role = tokenClaims(state.accessToken)?.role
        if (role === 'admin' || role === 'user') user.role = role
      }
      state.user = user
      if (!state.exp || state.exp * 1000 <= now()) await refresh()
    } else if (refreshToken) {
      await refresh()
    }
    if (state.user) startRefreshTimer()
    state.ready = true
  }

  // --- request wrappers -------------------------------------------------
  function withBearer(options) {
    const headers = new Headers(options?.headers ?? undefined)
    if (state.accessToken) headers.set('Authorization', 'Bearer ' + state.accessToken)
    return { ...options, headers }
  }

  // A finished request hands its slot straight to the longest waiter.
  async function acquire() {
    if (inFlight < MAX_IN_FLIGHT && waiters.length === 0) {
      inFlight++
      return
    }
    await new Promise((r) => waiters.push(r))
  }

  function release() {
    const next = waiters.shift()
    if (next) next()
    else inFlight--
  }

  async function send(path, options) {
    const token = state.accessToken
    const res = await doFetch(path, withBearer(options))
    if (res && typeof res === 'object') sentWith.set(res, token)
    return res
  }

  async function cloudRequest(path, options = {}) {
    await acquire()
    try {
      let res = await send(path, options)
      if (res.status === 429) {
        let body = null
        try { body = await res.json() } catch { /* no JSON */ }
        const secs = retryAfterSeconds(body, res.headers.get('retry-after'))
        await sleep(secs * 1000 + random() * 500)
        res = await send(path, options)
      }
      return res
    } finally {
      release()
    }
  }

  async function unwrap(res) {
    let body = null
    try { body = await res.json() } catch { /* unreadable */ }
    const msg = textOf(body?.message)
    if (res.status === 401) throw new NeedsLoginError(msg || '需要登录', sentWith.get(res))
    if (!res.ok || !body || typeof body !== 'object' || body.code !== 0) {
      // The status rides along: some callers tell "not there" (404) from a failure.
      throw Object.assign(new Error(msg || `kivra-cloud ${res.status}`), { status: res.status })
    }
    return body.data
  }

  // A refresh that ended while a request was out already brought the new token.
  const tokenReplacedSince = (sent) => sent !== undefined && !!state.accessToken && state.accessToken !== sent

  // One refresh and one second try at most: a service that keeps answering
  // 401 after good refreshes must not spin the page.
  async function withLoginRetry(call) {
    try {
      return await call()
    } catch (e) {
      if (!e?.needsLogin) throw e
      const ok = tokenReplacedSince(e.sentToken) || (await refresh())
      if (!ok) throw new Error(state.user ? '网络不可用，请稍后再试' : '登录已过期，请重新登录')
      return await call()
    }
  }

  async function agentRequest(path, options = {}) {
    if (!state.accessToken) {
      return new Response(JSON.stringify({ code: 401, message: '请先登录' }), {
        status: 401,
        headers: { 'Content-Type': 'application/json' },
      })
    }
    const sent = state.accessToken
    let res = await doFetch(path, withBearer(options))
    if (res.status === 401) {
      try { await res.body?.cancel() } catch { /* ignored */ }
      if (tokenReplacedSince(sent) || (await refresh())) res = await doFetch(path, withBearer(options))
    }
    return res
  }

  return {
    state,
    restoreCredential,
    restoreSession,
    login,
    refresh,
    maybeRefresh,
    logout,
    logoutEverywhere,
    cloudRequest,
    unwrap,
    withLoginRetry,
    agentRequest,
    startRefreshTimer,
    stopRefreshTimer,
    get inFlight() { return inFlight },
    get hasRefreshToken() { return !!refreshToken },
  }
}

export function uidOf(state) {
  const id = state.user?.id
  return id == null || id === '' ? 'anon' : String(id)
}
