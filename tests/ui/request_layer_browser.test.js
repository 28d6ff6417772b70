// The request layer's own modules in chromium, served as they are from
// ui/src/lib by a local origin that also plays the cloud service.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { launchBrowser, repoRoot, eventually, pauseClock } from './support/harness.js'

const libDir = path.join(repoRoot, 'ui/src/lib')
const held = []
const seen = []
let refreshStatus = 200
let server, origin, browser, page

before(async () => {
  server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x')
    seen.push(`${req.method} ${url.pathname}`)
    if (url.pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html' })
      return res.end('<!doctype html><meta charset="utf-8"><title>request layer</title>')
    }
    if (url.pathname.startsWith('/lib/')) {
      const file = path.join(libDir, path.basename(url.pathname))
      res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' })
      return res.end(fs.readFileSync(file))
    }
    const send = (status, body, headers = {}) => {
      res.writeHead(status, { 'content-type': 'application/json', ...headers })
      res.end(body == null ? '' : JSON.stringify(body))
    }
    if (url.pathname.startsWith('/api/v1/hold/')) return held.push(() => send(200, { code: 0, data: url.pathname }))
    if (url.pathname === '/api/v1/busy') {
      const n = seen.filter((s) => s.endsWith('/api/v1/busy')).length
      return n === 1 ? send(429, null, { 'retry-after': '0' }) : send(200, { code: 0, data: 'second' })
    }
    if (url.pathname === '/api/v1/auth/refresh') {
      if (refreshStatus !== 200) return send(refreshStatus, { code: refreshStatus, message: 'refused' })
      // held a moment so that every 401 joins the same refresh
      return setTimeout(() => send(200, { code: 0, data: { access_token: 'new', refresh_token: 'r-new', user: { id: 'u1' } } }), 100)
    }
    if (url.pathname === '/api/v1/auth/login') return send(200, { code: 0, data: { access_token: 'old', refresh_token: 'r-old', user: { id: 'u1' } } })
    if (url.pathname === '/api/v1/auth/logout') return send(200, { code: 0, data: null })
    const bearer = req.headers.authorization
    if (bearer === 'Bearer old') return send(401, { code: 401, message: '需要登录' })
    return send(200, url.pathname.startsWith('/api/') ? { code: 0, data: 'ok' } : { ok: true })
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  origin = `http://127.0.0.1:${server.address().port}`
  browser = await launchBrowser()
  page = await (await browser.newContext()).newPage()
  await page.clock.install()
  await page.goto(origin + '/')
  await pauseClock(page)
  await page.evaluate(async () => {
    const { createAuth } = await import('/lib/auth.js')
    window.__fetches = []
    const realFetch = window.fetch.bind(window)
    window.fetch = (url, opts) => { window.__fetches.push(String(url)); return realFetch(url, opts) }
    window.__newLayer = async () => {
      const a = createAuth({ inShell: () => false })
      await a.login('a@b.c', 'pw')
      return a
    }
    window.__layer = await window.__newLayer()
  })
})
after(async () => {
  await browser?.close()
  server?.closeAllConnections?.()
  await new Promise((r) => server.close(r))
})

const fetchCount = (prefix) => page.evaluate((p) => window.__fetches.filter((u) => u.startsWith(p)).length, prefix)

test('at most six cloud requests are in flight; the seventh waits for one to end', async () => {
  await page.evaluate(() => {
    window.__done = Promise.all(Array.from({ length: 7 }, (_, i) => window.__layer.cloudRequest(`/api/v1/hold/${i}`).then((r) => r.status)))
  })
  await eventually(() => held.length === 6, 'six requests at the server')
  assert.equal(await fetchCount('/api/v1/hold/'), 6)
  held.shift()()
  await eventually(async () => (await fetchCount('/api/v1/hold/')) === 7, 'the seventh starts')
  await eventually(() => held.length === 6)
  for (const release of held.splice(0)) release()
  assert.deepEqual(await page.evaluate(() => window.__done), [200, 200, 200, 200, 200, 200, 200])
})

test('a 429 without a body and "retry-after: 0" waits 1 s plus up to 0.5 s (page clock)', async () => {
  await page.evaluate(() => {
    window.__busy = window.__layer.cloudRequest('/api/v1/busy').then((r) => window.__layer.unwrap(r))
  })
  await eventually(async () => (await fetchCount('/api/v1/busy')) === 1)
  await page.clock.runFor(999)
  assert.equal(await fetchCount('/api/v1/busy'), 1)
  await page.clock.runFor(501)
  await eventually(async () => (await fetchCount('/api/v1/busy')) === 2, 'sent once more')
  assert.equal(await page.evaluate(() => window.__busy), 'second')
})

test('concurrent 401s from both servers share one refresh', async () => {
  const before = seen.filter((s) => s === 'POST /api/v1/auth/refresh').length
  const out = await page.evaluate(async () => {
    const a = await window.__newLayer()
    const cloudCall = () => a.withLoginRetry(async () => a.unwrap(await a.cloudRequest('/api/v1/notes')))
    const [s1, s2, c] = await Promise.all([
      a.agentRequest('/sessions').then((r) => r.status),
      a.agentRequest('/projects').then((r) => r.status),
      cloudCall(),
    ])
    return { s1, s2, c, token: a.state.accessToken }
  })
  assert.deepEqual(out, { s1: 200, s2: 200, c: 'ok', token: 'new' })
  assert.equal(seen.filter((s) => s === 'POST /api/v1/auth/refresh').length - before, 1)
})

for (const [status, signedIn] of [[403, false], [500, true]]) {
  test(`a refresh answered ${status} ${signedIn ? 'keeps the user' : 'signs out'}`, async () => {
    refreshStatus = status
    try {
      const out = await page.evaluate(async () => {
        const a = await window.__newLayer()
        const res = await a.agentRequest('/sessions')
        return { status: res.status, user: a.state.user, token: a.state.accessToken }
      })
      assert.equal(out.status, 401)
      assert.equal(out.user !== null, signedIn)
      assert.equal(out.token, signedIn ? 'old' : '')
    } finally {
      refreshStatus = 200
    }
  })
}
