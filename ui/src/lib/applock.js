// The app lock: a local PIN (PBKDF2-HMAC-SHA-256), optionally backed by the
// platform authenticator, and the rules that lock a page left alone.
import { PREFIX, lsDel, lsGetJson, lsSet } from './storage.js'

export const LOCK_ITER = 150000
export const SLEEP_CHECK_MS = 5000
const BIO_WAIT_MS = 15000
const DELAYS = { now: 0, 60: 60, 300: 300 }

export const lockKey = (uid) => `${PREFIX}applock.${uid}`

export function bytesToB64(bytes) {
  let s = ''
  for (const b of bytes) s += String.fromCharCode(b)
  return btoa(s)
}

export function b64ToBytes(b64) {
  return Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
}

export async function derivePinHash(pin, saltB64, iter, subtle = globalThis.crypto.subtle) {
  const key = await subtle.importKey('raw', new TextEncoder().encode(pin), 'PBKDF2', false, ['deriveBits'])
  const bits = await subtle.deriveBits(
    { name: 'PBKDF2', salt: b64ToBytes(saltB64), iterations: iter, hash: 'SHA-256' },
    key,
    256,
  )
  return bytesToB64(new Uint8Array(bits))
}

// Equal length and every character compared, whatever the first difference.
export function sameText(a, b) {
  if (typeof a !== 'string' || typeof b !== 'string' || a.length !== b.length) return false
  let diff = 0
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i)
  return diff === 0
}

export function validRecord(r) {
  return !!r && typeof r === 'object' && r.v === 1 && typeof r.hash === 'string' && !!r.hash
}

export function delaySeconds(delay) {
  return Object.hasOwn(DELAYS, String(delay)) ? DELAYS[String(delay)] : 60
}

// The visible page's sleep threshold: one missed check beyond the delay. With
// "now" that would equal the check period itself, so one more period of
// slack keeps an active page from locking on an ordinary late tick.
export function sleepThresholdMs(delay, hidden) {
  const d = delaySeconds(delay) * 1000
  if (hidden) return d
  return d + SLEEP_CHECK_MS + (d === 0 ? SLEEP_CHECK_MS : 0)
}

function withTimeout(promise, ms, what) {
  let t
  return Promise.race([
    promise,
    new Promise((_, reject) => { t = setTimeout(() => reject(new Error(what)), ms) }),
  ]).finally(() => clearTimeout(t))
}

function randomBytes(n) {
  return globalThis.crypto.getRandomValues(new Uint8Array(n))
}

export function userHandle(uid) {
  const out = new Uint8Array(16)
  out.set(new TextEncoder().encode(uid).slice(0, 16))
  return out
}

export async function bioAvailable() {
  try {
    const pk = globalThis.PublicKeyCredential
    if (typeof pk?.isUserVerifyingPlatformAuthenticatorAvailable !== 'function') return false
    return (await pk.isUserVerifyingPlatformAuthenticatorAvailable()) === true
  } catch {
    return false
  }
}

export function createAppLock(opts = {}) {
  const state = opts.state ?? { enabled: false, bio: false, delay: '60', locked: false }
  const storage = opts.storage
  const now = opts.now ?? (() => Date.now())
  const creds = () => opts.credentials ?? globalThis.navigator?.credentials
  let uid = 'anon'
  let record = null
  let hiddenAt = null
  let lastCheck = now()

  function setRecord(r) {
    record = validRecord(r) ? r : null
    state.enabled = !!record
    state.bio = !!(record?.bio && record?.credId)
    state.delay = record ? String(record.delay ?? '60') : '60'
  }

  // Reads the user's record; an existing lock starts locked.
  function load(newUid) {
    uid = newUid
    setRecord(lsGetJson(lockKey(uid), storage))
    // Without a lock there is nothing to hold the screen.
    state.locked = !!record
  }

  function lock() {
    if (record) state.locked = true
  }

  function unlock() {
    state.locked = false
  }

  function onHidden() {
    hiddenAt = now()
  }

  function onVisible() {
    const since = hiddenAt
    hiddenAt = null
    if (record && since != null && now() - since >= delaySeconds(record.delay) * 1000) lock()
  }

  function sleepCheck(hidden) {
    const t = now()
    const elapsed = t - lastCheck
    lastCheck = t
    if (record && elapsed > sleepThresholdMs(record.delay, hidden)) lock()
  }

  async function register() {
    const c = creds()
    if (typeof c?.create !== 'function') return null
    const cred = await withTimeout(
      c.create({
        publicKey: {
          challenge: randomBytes(32),
          rp: { name: 'Pellix' },
          user: { id: userHandle(uid), name: `pellix-lock-${uid}`, displayName: 'Pellix 应用锁' },
          pubKeyCredParams: [
            { type: 'public-key', alg: -7 },
            { type: 'public-key', alg: -257 },
          ],
          authenticatorSelection: {
            authenticatorAttachment: 'platform',
            userVerification: 'required',
            residentKey: 'preferred',
          },
          attestation: 'none',
          timeout: 60000,
        },
      }),
      BIO_WAIT_MS,
      'biometric timeout',
    )
    return cred?.rawId ? bytesToB64(new Uint8Array(cred.rawId)) : null
  }

  async function enable({ pin, repeat, useBio = false, delay = '60' }) {
    if (!/^\d{4,6}$/.test(pin ?? '')) throw new Error('密码得是 4~6 位数字')
    if (pin !== repeat) throw new Error('两次输入的密码不一样')
    let credId = null
    if (useBio && (await bioAvailable())) {
      try { credId = await register() } catch { credId = null }
    }
    const salt = bytesToB64(randomBytes(16))
    const hash = await derivePinHash(pin, salt, LOCK_ITER)
    const r = { v: 1, salt, iter: LOCK_ITER, hash, bio: !!credId, delay: String(delay) }
    if (credId) r.credId = credId
    if (!lsSet(lockKey(uid), JSON.stringify(r), storage)) throw new Error('本机存储不可用，开不了应用锁')
    setRecord(r)
    state.locked = true
  }

  async function checkPin(pin) {
    if (!record) return true
    try {
      return sameText(await derivePinHash(String(pin), record.salt, record.iter), record.hash)
    } catch {
      return false
    }
  }

  async function verifyPin(pin) {
    const ok = await checkPin(pin)
    if (ok) unlock()
    return ok
  }

  async function disable(pin) {
    if (!record) throw new Error('应用锁没开')
    if (!(await checkPin(pin))) throw new Error('密码不对，关不了')
    lsDel(lockKey(uid), storage)
    setRecord(null)
    unlock()
  }

  function setDelay(delay) {
    if (!record) return false
    const r = { ...record, delay: String(delay) }
    if (!lsSet(lockKey(uid), JSON.stringify(r), storage)) return false
    setRecord(r)
    return true
  }

  async function unlockWithBio() {
    if (!record?.credId) return false
    const c = creds()
    if (typeof c?.get !== 'function') return false
    try {
      const got = await withTimeout(
        c.get({
          publicKey: {
            challenge: randomBytes(32),
            allowCredentials: [{ type: 'public-key', id: b64ToBytes(record.credId) }],
            userVerification: 'required',
            timeout: 60000,
          },
        }),
        BIO_WAIT_MS,
        'biometric timeout',
      )
      if (!got) return false
      unlock()
      return true
    } catch {
      return false
    }
  }

  // The forgot-PIN reset signs the user out; the record goes too, or the
  // next sign-in would lock again behind the PIN nobody remembers.
  function forget() {
    lsDel(lockKey(uid), storage)
    setRecord(null)
    unlock()
  }

  return {
    state, load, lock, unlock, onHidden, onVisible, sleepCheck,
    enable, disable, verifyPin, unlockWithBio, setDelay, forget,
    get uid() { return uid },
  }
}
