import { test, mock, beforeEach, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { createAuth, retryAfterSeconds, USER_KEY } from '../../ui/src/lib/auth.js'
import { MemoryStorage, flush, jwt } from './support/memory_storage.js'

const json = (status, body, headers = {}) =>
  new Response(body === undefined ? null : JSON.stringify(body), { status, headers: { 'content-type': 'application/json', ...headers } })
const ok = (data) => json(200, { code: 0, message: '', data })
const tokens = (n) => ({ access_token: jwt({ exp: 4102444800, n }), refresh_token: `r${n}`, user: { id: 'u1' } })

// A fetch whose answers the test hands out one by one.
function fakeFetch(answer) {
  const calls = []
  const fn = (url, opts = {}) => {
    const call = { url, opts, auth: new Headers(opts.headers).get('authorization') }
    calls.push(call)
    return Promise.resolve(answer(call, calls.length))
  }
  fn.calls = calls
  return fn
}

function held() {
  const pending = []
  const fn = fakeFetch(() => new Promise((resolve) => pending.push(resolve)))
  fn.pending = pending
  return fn
}

function signedIn(fetch, extra = {}) {
  const storage = new MemoryStorage({ [USER_KEY]: JSON.stringify({ id: 'u1' }) })
  const auth = createAuth({ fetch, storage, inShell: () => false, random: () => 0.5, ...extra })
  auth.state.user = { id: 'u1' }
  auth.state.accessToken = 'a0'
  return { auth, storage }
}

beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }))
afterEach(() => mock.timers.reset())

test('a seventh cloud request starts only when one of the first six ends', async () => {
  const fetch = held()
  const { auth } = signedIn(fetch)
  const all = Array.from({ length: 7 }, (_, i) => auth.cloudRequest(`/api/v1/x/${i}`))
  await flush()
  assert.equal(fetch.calls.length, 6)
  fetch.pending[2](ok(null))
  await flush()
  assert.equal(fetch.calls.length, 7)
  assert.equal(fetch.calls[6].url, '/api/v1/x/6')
  for (const resolve of fetch.pending) resolve(ok(null))
  await Promise.all(all)
  assert.equal(auth.inFlight, 0)
})

test('cloud requests carry the bearer token and keep the caller headers', async () => {
  const fetch = fakeFetch(() => ok(1))
  const { auth } = signedIn(fetch)
  await auth.cloudRequest('/api/v1/y', { headers: { 'X-Test': '1' } })
  const h = new Headers(fetch.calls[0].opts.headers)
  assert.equal(h.get('authorization'), 'Bearer a0')
  assert.equal(h.get('x-test'), '1')
})

for (const c of [
  { name: 'retry_after 10 waits 3 s', first: () => json(429, { retry_after: 10 }), waitMs: 3000 },
  { name: 'header 0 and no body waits 1 s', first: () => new Response(null, { status: 429, headers: { 'retry-after': '0' } }), waitMs: 1000 },
  { name: 'a small header value is raised to 0.2 s', first: () => new Response('x', { status: 429, headers: { 'retry-after': '0.05' } }), waitMs: 200 },
]) {
  test(`429: ${c.name} plus jitter, then returns the second answer`, async () => {
    const fetch = fakeFetch((_, n) => (n === 1 ? c.first() : json(429, { again: true })))
    const { auth } = signedIn(fetch)
    const p = auth.cloudRequest('/api/v1/z')
    await flush()
    mock.timers.tick(c.waitMs + 250 - 1) // random 0.5 -> 250 ms of jitter
    await flush()
    assert.equal(fetch.calls.length, 1)
    mock.timers.tick(1)
    await flush()
    assert.equal(fetch.calls.length, 2)
    const res = await p
    assert.equal(res.status, 429)
    assert.deepEqual(await res.json(), { again: true })
  })
}

test('retry-after reading', () => {
  for (const [body, header, want] of [
    [{ retry_after: 2 }, '9', 2],
    [{ retry_after: 'x' }, null, 1],
    [null, 'soon', 1],
    [null, null, 1],
    [null, '2.5', 2.5],
    [{ retry_after: -4 }, null, 0.2],
  ]) assert.equal(retryAfterSeconds(body, header), want, JSON.stringify([body, header]))
})

test('unwrap: envelope, 401 and service messages', async () => {
  const { auth } = signedIn(fakeFetch(() => ok(1)))
  assert.deepEqual(await auth.unwrap(ok({ a: 1 })), { a: 1 })
  for (const [res, msg, needsLogin] of [
    [json(401, {}), '需要登录', true],
    [json(401, { message: '重新登录吧' }), '重新登录吧', true],
    [json(500, null), 'kivra-cloud 500', false],
    [new Response('<html>', { status: 502 }), 'kivra-cloud 502', false],
    [json(200, { code: 7, message: '余额不足' }), '余额不足', false],
    [json(200, { code: 7 }), 'kivra-cloud 200', false],
  ]) {
    await assert.rejects(auth.unwrap(res), (e) => e.message === msg && !!e.needsLogin === needsLogin)
  }
})

test('an agent request without a token sends nothing and answers 401', async () => {
  const fetch = fakeFetch(() => ok(1))
  const auth = createAuth({ fetch, storage: new MemoryStorage(), inShell: () => false })
  const res = await auth.agentRequest('/sessions')
  assert.equal(res.status, 401)
  assert.deepEqual(await res.json(), { code: 401, message: '请先登录' })
  assert.equal(fetch.calls.length, 0)
})

// A layer signed in through the fake: access token "a0", refresh token "r0".
async function loggedIn(answer, extra = {}) {
  const storage = extra.storage ?? new MemoryStorage()
  const fetch = fakeFetch((call, n) =>
    call.url === '/api/v1/auth/login' ? ok({ access_token: 'a0', refresh_token: 'r0', user: { id: 'u1' } }) : answer(call, n))
  const auth = createAuth({ fetch, storage, inShell: () => false, random: () => 0.5, ...extra })
  await auth.login('a@b.c', 'pw')
  return { auth, fetch, storage }
}
const refreshCalls = (fetch) => fetch.calls.filter((c) => c.url === '/api/v1/auth/refresh')

test('two 401s at once share one refresh, then both retry with the new token', async () => {
  let release
  const { auth, fetch } = await loggedIn((call) => {
    if (call.url === '/api/v1/auth/refresh') return new Promise((r) => { release = () => r(ok(tokens(1))) })
    return call.auth === 'Bearer a0' ? json(401, {}) : json(200, { ok: true })
  })
  const both = Promise.all([auth.agentRequest('/sessions'), auth.agentRequest('/projects')])
  await flush()
  assert.equal(refreshCalls(fetch).length, 1)
  release()
  const [r1, r2] = await both
  assert.deepEqual([r1.status, r2.status], [200, 200])
  assert.equal(refreshCalls(fetch).length, 1)
  assert.deepEqual(JSON.parse(refreshCalls(fetch)[0].opts.body), { refresh_token: 'r0' })
  assert.equal(auth.state.accessToken, tokens(1).access_token)
})

// Both wrappers: the agent one reads the status, the cloud one goes through the
// envelope and the login retry.
for (const [kind, request] of [
  ['agent', (auth, path) => auth.agentRequest(path).then((r) => r.status)],
  ['cloud', (auth, path) => auth.withLoginRetry(async () => auth.unwrap(await auth.cloudRequest(path))).then(() => 200)],
]) {
  test(`${kind}: a 401 that comes back after another request's refresh ended retries with the new token, no second refresh`, async () => {
    let lateAnswer
    const { auth, fetch } = await loggedIn((call) => {
      if (call.url === '/api/v1/auth/refresh') return ok(tokens(1))
      if (call.auth !== 'Bearer a0') return ok({ ok: true })
      return call.url === '/late' ? new Promise((r) => { lateAnswer = () => r(json(401, {})) }) : json(401, {})
    })
    const late = request(auth, '/late')
    assert.equal(await request(auth, '/first'), 200)
    assert.equal(refreshCalls(fetch).length, 1)
    lateAnswer()
    assert.equal(await late, 200)
    assert.equal(refreshCalls(fetch).length, 1)
    assert.deepEqual(fetch.calls.filter((c) => c.url === '/late').map((c) => c.auth), ['Bearer a0', 'Bearer ' + tokens(1).access_token])
  })
}

test('cloud: a request that waited for a slot through a refresh and still meets a 401 refreshes again', async () => {
  // It went out with the new token, so the 401 is about that token.
  let serial = 0
  const held = []
  const { auth, fetch } = await loggedIn((call) => {
    if (call.url === '/api/v1/auth/refresh') return ok(tokens(++serial))
    if (call.url === '/busy') return new Promise((r) => held.push(() => r(ok(null))))
    return call.auth === 'Bearer ' + tokens(2).access_token ? ok({ ok: true }) : json(401, {})
  })
  const busy = Array.from({ length: 6 }, () => auth.cloudRequest('/busy'))
  const call = auth.withLoginRetry(async () => auth.unwrap(await auth.cloudRequest('/api/v1/notes')))
  assert.equal(await auth.refresh(), true)
  held[0]()
  assert.deepEqual(await call, { ok: true })
  assert.equal(refreshCalls(fetch).length, 2)
  assert.deepEqual(fetch.calls.filter((c) => c.url === '/api/v1/notes').map((c) => c.auth), [1, 2].map((n) => 'Bearer ' + tokens(n).access_token))
  for (const release of held) release()
  await Promise.all(busy)
})

for (const [status, signsOut] of [[403, true], [401, true], [500, false]]) {
  test(`a refresh answered ${status} ${signsOut ? 'signs out' : 'keeps the user'}`, async () => {
    const { auth, fetch, storage } = await loggedIn((call) =>
      call.url === '/api/v1/auth/refresh' ? json(status, { code: status, message: 'no' }) : json(200, {}))
    assert.equal(await auth.refresh(), false)
    assert.equal(auth.state.user === null, signsOut)
    assert.equal(storage.getItem(USER_KEY) === null, signsOut)
    const logoutPosts = fetch.calls.filter((c) => c.url === '/api/v1/auth/logout')
    assert.equal(logoutPosts.length, signsOut ? 1 : 0)
    if (signsOut) assert.deepEqual(JSON.parse(logoutPosts[0].opts.body), { refresh_token: 'r0' })
  })
}

test('a refresh that cannot reach the network keeps the user signed in', async () => {
  const { auth } = await loggedIn((call) => (call.url === '/api/v1/auth/refresh' ? Promise.reject(new TypeError('down')) : json(200, {})))
  assert.equal(await auth.refresh(), false)
  assert.deepEqual(auth.state.user, { id: 'u1' })
})

test('the login retry refreshes once and tries the call once more, never in a loop', async () => {
  const { auth, fetch } = await loggedIn((call) => (call.url === '/api/v1/auth/refresh' ? ok(tokens(2)) : json(401, {})))
  const call = async () => auth.unwrap(await auth.cloudRequest('/api/v1/notes'))
  await assert.rejects(auth.withLoginRetry(call), (e) => e.needsLogin === true)
  assert.equal(fetch.calls.filter((c) => c.url === '/api/v1/notes').length, 2)
  assert.equal(refreshCalls(fetch).length, 1)
})

test('the login retry names why a failed refresh failed', async () => {
  const needs = async () => { throw Object.assign(new Error('x'), { needsLogin: true }) }
  const down = await loggedIn((call) => (call.url === '/api/v1/auth/refresh' ? json(500, {}) : json(200, {})))
  await assert.rejects(down.auth.withLoginRetry(needs), { message: '网络不可用，请稍后再试' })
  const refused = await loggedIn((call) => (call.url === '/api/v1/auth/refresh' ? json(403, {}) : json(200, {})))
  await assert.rejects(refused.auth.withLoginRetry(needs), { message: '登录已过期，请重新登录' })
  const other = new Error('别的错')
  await assert.rejects(down.auth.withLoginRetry(async () => { throw other }), other)
})

test('login errors: service message, status text, network', async () => {
  for (const [answer, msg] of [
    [() => json(400, { code: 1, message: '密码不对' }), '密码不对'],
    [() => json(502, null), 'kivra-cloud 502'],
    [() => json(200, { code: 0 }), 'kivra-cloud 200'],
    [() => Promise.reject(new TypeError('x')), '网络不可用'],
  ]) {
    const auth = createAuth({ fetch: fakeFetch(answer), storage: new MemoryStorage(), inShell: () => false })
    await assert.rejects(auth.login('a', 'b'), { message: msg })
    assert.equal(auth.state.user, null)
  }
})

test('restore: a stored user without an access token refreshes through the stored credential', async () => {
  const storage = new MemoryStorage({ [USER_KEY]: JSON.stringify({ id: 'u1' }) })
  const fetch = fakeFetch(() => ok({ ...tokens(3), user: { id: 'u1', role: 'user' } }))
  const invoke = async (cmd, args) => {
    if (cmd === 'secure_get') return 'stored-rt'
    invoke.calls.push([cmd, args])
    return null
  }
  invoke.calls = []
  const auth = createAuth({ fetch, storage, invoke, inShell: () => true })
  await auth.restoreCredential()
  await auth.restoreSession()
  assert.equal(auth.state.ready, true)
  assert.equal(auth.state.accessToken, tokens(3).access_token)
  assert.deepEqual(JSON.parse(fetch.calls[0].opts.body), { refresh_token: 'stored-rt' })
  await flush()
  assert.deepEqual(invoke.calls, [['secure_set', { key: 'refresh_token', value: 'r3' }]])
  assert.equal(Object.values(storage.toObject()).some((v) => v.includes('r3') || v.includes(tokens(3).access_token)), false)
})

test('restore: a stored user with no token of any kind is signed out, not left without a way back', async () => {
  const fetch = fakeFetch(() => ok(tokens(1)))
  const storage = new MemoryStorage({ [USER_KEY]: JSON.stringify({ id: 'u1' }) })
  const auth = createAuth({ fetch, storage, inShell: () => false })
  await auth.restoreSession()
  assert.equal(auth.state.user, null)
  assert.equal(storage.getItem(USER_KEY), null)
  assert.equal(fetch.calls.length, 0)
  assert.equal(auth.state.ready, true)
})

test('waiters get freed slots in the order they came', async () => {
  const fetch = held()
  const { auth } = signedIn(fetch)
  const all = Array.from({ length: 9 }, (_, i) => auth.cloudRequest(`/api/v1/q/${i}`))
  await flush()
  fetch.pending[0](ok(null))
  // a newcomer arriving while a slot changes hands queues behind the waiters
  all.push(auth.cloudRequest('/api/v1/q/late'))
  fetch.pending[1](ok(null))
  await flush()
  assert.deepEqual(fetch.calls.slice(6).map((c) => c.url), ['/api/v1/q/6', '/api/v1/q/7'])
  for (let i = 2; i < 8; i++) fetch.pending[i](ok(null))
  await flush()
  assert.deepEqual(fetch.calls.slice(8).map((c) => c.url), ['/api/v1/q/8', '/api/v1/q/late'])
  for (const resolve of fetch.pending) resolve(ok(null))
  await Promise.all(all)
  assert.equal(auth.inFlight, 0)
})

test('restore: a broken stored user counts as none', async () => {
  const fetch = fakeFetch(() => ok(tokens(1)))
  const auth = createAuth({ fetch, storage: new MemoryStorage({ [USER_KEY]: '{bad' }), inShell: () => false })
  await auth.restoreSession()
  assert.equal(auth.state.user, null)
  assert.equal(auth.state.ready, true)
  assert.equal(fetch.calls.length, 0)
})

test('credential writes: three tries 800 and 1600 ms apart, then one warning', async () => {
  const tries = []
  const warnings = []
  const invoke = async (cmd, args) => {
    if (cmd === 'secure_get') return null
    tries.push(cmd)
    throw new Error('locked keyring')
  }
  const shellAuth = createAuth({
    fetch: fakeFetch(() => ok(tokens(1))), storage: new MemoryStorage(), invoke, inShell: () => true,
    console: { warn: (m) => warnings.push(m) },
  })
  await shellAuth.restoreCredential()
  await shellAuth.login('a', 'b')
  await flush()
  assert.deepEqual(tries, ['secure_set'])
  mock.timers.tick(799)
  await flush()
  assert.equal(tries.length, 1)
  mock.timers.tick(1)
  await flush()
  assert.equal(tries.length, 2)
  mock.timers.tick(1600)
  await flush()
  assert.equal(tries.length, 3)
  assert.deepEqual(warnings, ['[cloud] refresh_token 凭证库写入三连败，重启后需重登'])
})

test('log out forgets the tokens, deletes the stored credential and tells the service', async () => {
  const invoked = []
  const invoke = async (cmd, args) => { invoked.push([cmd, args]); return null }
  const fetch = fakeFetch(() => ok(tokens(1)))
  const storage = new MemoryStorage()
  const auth = createAuth({ fetch, storage, invoke, inShell: () => true })
  await auth.restoreCredential()
  await auth.login('a', 'b')
  auth.logout()
  await flush()
  assert.equal(auth.state.user, null)
  assert.equal(auth.state.accessToken, '')
  assert.equal(storage.getItem(USER_KEY), null)
  assert.deepEqual(invoked.map((c) => c[0]), ['secure_get', 'secure_set', 'secure_del'])
  const out = fetch.calls.find((c) => c.url === '/api/v1/auth/logout')
  assert.equal(out.opts.keepalive, true)
  assert.equal(await auth.refresh(), false)
})

test('a credential that could not be read is never deleted; one written after a new sign-in is', async () => {
  const invoked = []
  const invoke = async (cmd, args) => {
    invoked.push(cmd)
    if (cmd === 'secure_get') throw '凭证读取失败: locked'
    return null
  }
  const fetch = fakeFetch(() => ok(tokens(1)))
  const storage = new MemoryStorage({ [USER_KEY]: JSON.stringify({ id: 'u1' }) })
  const auth = createAuth({ fetch, storage, invoke, inShell: () => true })
  await auth.restoreCredential()
  await auth.restoreSession()
  auth.logout()
  await flush()
  assert.equal(auth.state.user, null)
  assert.deepEqual(invoked, ['secure_get'])
  assert.equal(fetch.calls.length, 0)

  await auth.login('a', 'b')
  auth.logout()
  await flush()
  assert.deepEqual(invoked, ['secure_get', 'secure_set', 'secure_del'])
})
